#pragma once
// The accessibility side of the dictation insert: captures the focused text field when a voice
// session stops, judges whether that field may still receive text, writes the transcript into it,
// and watches the field afterwards to say whether the write really landed. It never touches the
// pasteboard or posts keys. Main thread.
//
// Every look at the other application holds the main thread for a bounded time, however slowly
// the application answers: the capture at the stop is one look; the checks before a write, the
// write, and the watch after it (its reads summed over its checks) are one look each.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/dictation_insertion_port.h"
#include "observation/budgeted_accessibility.h"
#include "platform/accessibility.h"
#include "platform/accessibility_value.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/permissions_port.h"
#include "platform/secure_input.h"
#include "platform/workspace_apps.h"

namespace zorvat {

class DictationInserter {
 public:
  struct Ports {
    AccessibilityPort& accessibility;
    PermissionsPort& permissions;
    SecureInputPort& secureInput;
    WorkspaceAppsPort& workspaceApps;
    const Clock& clock;
    MainLoop& loop;  // runs the watch's later checks
  };

  // The field captured at a voice stop.
  struct Target {
    Pid processId = 0;                                   // the frontmost application at capture
    AXElement element;                                   // its focused element
    std::string observedValue;                           // "AXValue" at capture
    std::optional<std::string> semanticValue;            // the complete text read by range; none for an empty field
    std::optional<std::string> valueForAXValueFallback;  // what a whole-value write splices into
    std::optional<std::int64_t> numberOfCharacters;      // "AXNumberOfCharacters" at capture
    AXTextRange selection;                               // UTF-16 units
  };

  // What watching the field after a write concluded.
  enum class PostconditionObservation { exact, unchanged, changedUnexpectedly, cancelledOrExpired };

  // Each check runs this long after the one before (the first at once): about 0, 25, 125 and
  // 375 ms after the write, long enough for an application that applies a value late.
  static constexpr std::array<std::int64_t, 4> kPostconditionDelaysMillis = {0, 25, 100, 250};
  // A field is read whole by range only up to this many UTF-16 units; a longer one is not captured.
  static constexpr std::int64_t kMaxCompleteTextUnits = 20'000;
  // The protected-container walk looks at no more elements than this.
  static constexpr int kMaxProtectedWalk = 32;

  explicit DictationInserter(Ports ports);
  ~DictationInserter();
  DictationInserter(const DictationInserter&) = delete;
  DictationInserter& operator=(const DictationInserter&) = delete;

  // The coordinator's port over this process's accessibility, workspace and permissions.
  DictationInsertionPort<Target> port();

  // The checks the port answers from now until endChecks share one look, as those before one
  // write do; outside such a span each check is a look of its own.
  void beginChecks();
  void endChecks();

 private:
  using Guard = DictationInsertionPort<Target>::Guard;
  using Completion = DictationInsertionPort<Target>::Completion;
  using ObservationDone = std::function<void(PostconditionObservation)>;
  struct PostconditionWatch;

  bool hasAuthority();
  // The application's calls held to the deadline of the checks in progress, or to one of their own.
  BudgetedAccessibility checksLook(Pid pid);
  std::optional<Target> captureFocusedEditableTarget();
  // The checks answer false once their look has run out, whatever the reads gave before.
  bool isEligible(const Target& target);
  bool isUnchanged(const Target& target);
  std::optional<std::string> currentValue(const Target& target);
  bool isEligibleForInsertion(const Target& target, AccessibilityPort& ax);
  bool isInProtectedAccessibilitySubtree(const AXElement& element, AccessibilityPort& ax);
  bool hasUnchangedStopTimeState(const Target& target, AccessibilityPort& ax);
  bool isValueSettable(const Target& target);
  AXError write(const Target& target, std::string_view attribute, const std::string& text);
  void insertDirect(const std::string& text, const Target& target, Guard canStartMutation, Guard canObserveResult,
                    Completion completion);
  void replaceWithAXValue(const std::string& text, const Target& target, const Guard& canStartMutation,
                          Guard canObserveResult, Completion completion);
  void replaceWithAXSelectedText(const std::string& text, const Target& target, const Guard& canStartMutation,
                                 Guard canObserveResult, Completion completion);
  void observePostcondition(const Target& target, const std::string& expected, Guard canObserveResult,
                            ObservationDone done);
  void runCheck(const std::shared_ptr<PostconditionWatch>& observation, std::size_t index);

  // One check of the watch; none when its look ran out.
  std::optional<PostconditionObservation> check(PostconditionWatch& observation);

  static std::optional<std::string> readValue(AccessibilityPort& ax, const AXElement& element);
  static std::optional<std::string> readStringAttribute(AccessibilityPort& ax, const AXElement& element,
                                                        std::string_view name);
  static std::optional<bool> readBoolAttribute(AccessibilityPort& ax, const AXElement& element, std::string_view name);
  static std::optional<std::int64_t> readIntegerAttribute(AccessibilityPort& ax, const AXElement& element,
                                                          std::string_view name);
  static std::optional<AXTextRange> readSelectionRange(AccessibilityPort& ax, const AXElement& element);
  static std::optional<std::string> readCompleteText(AccessibilityPort& ax, const AXElement& element,
                                                     std::int64_t numberOfCharacters);
  static bool focusedElementEquals(AccessibilityPort& ax, const Target& target);
  static std::optional<AXElement> focusedElementOf(AccessibilityPort& ax, Pid pid);

  Ports ports_;
  // The deadline the checks in progress share (the clock's uptimeNanos), between beginChecks and
  // endChecks.
  std::optional<std::int64_t> checksDeadline_;
  OwnedTasks tasks_{ports_.loop};  // the scheduled checks: none runs once the inserter is gone
};

}  // namespace zorvat
