#pragma once
// An accessibility port that forwards to another and records every call the helper makes, with
// the parameter of ranged reads and the messaging time-outs set, and can change the desktop after
// the N-th read (to move a window while a capture is under way).

#include <functional>
#include <string>
#include <vector>

#include "platform/port_wrappers.h"

namespace zorvat::testsupport {

class RecordingAccessibility final : public AccessibilityPortWrapper {
 public:
  struct Call {
    std::string kind;  // "read", "count", "values", "ranged", "settable", "timeout", "batch"
    AXElement element;
    std::string attribute;
    AXValue parameter;  // the range of a ranged read
  };

  explicit RecordingAccessibility(AccessibilityPort& target) : AccessibilityPortWrapper(target) {}

  std::vector<Call> calls;
  std::vector<float> timeouts;
  // Runs once, right after the read with this number (1 = the first read) answered.
  std::int64_t changeAfterReads = 0;
  std::function<void()> change;

  // Reads made, time-outs not counted.
  std::size_t reads() const {
    std::size_t count = 0;
    for (const Call& call : calls) count += call.kind != "timeout" ? 1 : 0;
    return count;
  }
  std::vector<AXTextRange> rangesAsked() const {
    std::vector<AXTextRange> out;
    for (const Call& call : calls) {
      if (const AXTextRange* range = call.kind == "ranged" ? call.parameter.get<AXTextRange>() : nullptr)
        out.push_back(*range);
    }
    return out;
  }

  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    auto answer = AccessibilityPortWrapper::copyAttributeValue(element, attribute);
    note("read", element, attribute);
    return answer;
  }
  Result<std::vector<AXValue>, AXError> copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes) override {
    auto answer = AccessibilityPortWrapper::copyMultipleAttributeValues(element, attributes);
    note("batch", element, "");
    return answer;
  }
  Result<std::int64_t, AXError> attributeValueCount(const AXElement& element, std::string_view attribute) override {
    auto answer = AccessibilityPortWrapper::attributeValueCount(element, attribute);
    note("count", element, attribute);
    return answer;
  }
  Result<std::vector<AXValue>, AXError> copyAttributeValues(const AXElement& element, std::string_view attribute,
                                                            std::int64_t index, std::int64_t maxValues) override {
    auto answer = AccessibilityPortWrapper::copyAttributeValues(element, attribute, index, maxValues);
    note("values", element, attribute, AXValue(AXTextRange{index, maxValues}));
    return answer;
  }
  Result<AXValue, AXError> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                           const AXValue& parameter) override {
    auto answer = AccessibilityPortWrapper::copyParameterizedAttributeValue(element, attribute, parameter);
    note("ranged", element, attribute, parameter);
    return answer;
  }
  Result<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
    auto answer = AccessibilityPortWrapper::isAttributeSettable(element, attribute);
    note("settable", element, attribute);
    return answer;
  }
  AXError setMessagingTimeout(const AXElement& element, float seconds) override {
    timeouts.push_back(seconds);
    calls.push_back(Call{"timeout", element, "", AXValue()});
    return AccessibilityPortWrapper::setMessagingTimeout(element, seconds);
  }

 private:
  void note(const char* kind, const AXElement& element, std::string_view attribute, AXValue parameter = {}) {
    calls.push_back(Call{kind, element, std::string(attribute), std::move(parameter)});
    if (change && static_cast<std::int64_t>(reads()) == changeAfterReads) {
      auto run = std::move(change);
      change = nullptr;
      run();
    }
  }
};

}  // namespace zorvat::testsupport
