#pragma once
// What the dictation coordinator asks of the platform: seven operations over a captured text field
// of the port's choosing, and the answers a write can give. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvat {

// What the port reports of one write.
struct DictationDirectInsertionResult {
  enum class Kind { uncertain, notApplied, inserted };
  Kind kind = Kind::notApplied;
  std::string code;  // uncertain only: the snake_case failure code

  static DictationDirectInsertionResult uncertain(std::string_view code) {
    return {Kind::uncertain, std::string(code)};
  }
  static DictationDirectInsertionResult notApplied() { return {Kind::notApplied, {}}; }
  static DictationDirectInsertionResult inserted() { return {Kind::inserted, {}}; }
  bool operator==(const DictationDirectInsertionResult&) const = default;
};

template <class Target>
struct DictationInsertionPort {
  using Guard = std::function<bool()>;
  using Completion = std::function<void(DictationDirectInsertionResult)>;

  // The process may write into other applications now.
  std::function<bool()> hasAuthority;
  // The focused editable field now, if there is one that may receive text.
  std::function<std::optional<Target>()> captureTarget;
  // The field's value observed at capture.
  std::function<std::string(const Target&)> originalValue;
  std::function<bool(const Target&)> isEligible;
  // The field's value now; none when unreadable.
  std::function<std::optional<std::string>(const Target&)> currentValue;
  // Value, selection and length are as they were at capture.
  std::function<bool(const Target&)> targetUnchanged;
  // Writes the text and reports once through the completion, possibly later. The write starts only
  // while canStartMutation answers true; watching it goes on only while canObserveResult does.
  std::function<void(const std::string& text, const Target& target, Guard canStartMutation, Guard canObserveResult,
                     Completion completion)>
      insertDirect;
};

}  // namespace zorvat
