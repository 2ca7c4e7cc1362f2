#include "delivery/dictation_inserter.h"

#include <limits>
#include <utility>

#include "base/unicode.h"
#include "observation/ax_attribute_reading.h"
#include "delivery/dictation_insert_text.h"
#include "delivery/dictation_target_eligibility.h"

namespace zorvat {
namespace {

constexpr const char* kValue = "AXValue";
constexpr const char* kSelectedText = "AXSelectedText";
constexpr const char* kSelectedTextRange = "AXSelectedTextRange";
constexpr const char* kNumberOfCharacters = "AXNumberOfCharacters";
constexpr const char* kStringForRange = "AXStringForRange";
constexpr const char* kFocusedElement = "AXFocusedUIElement";
constexpr const char* kRole = "AXRole";
constexpr const char* kSubrole = "AXSubrole";
constexpr const char* kProtectedContent = "AXProtectedContent";
constexpr const char* kEnabled = "AXEnabled";
constexpr const char* kEditable = "AXEditable";
constexpr const char* kParent = "AXParent";
constexpr const char* kApplicationRole = "AXApplication";

// Codes of writes whose landing could not be proven.
constexpr const char* kValueWriteUnverified = "value_fallback_write_unverified";
constexpr const char* kValuePostconditionMismatch = "value_fallback_postcondition_mismatch";
constexpr const char* kValuePostconditionUnverified = "value_fallback_postcondition_unverified";
constexpr const char* kSelectedWriteUnverified = "selected_text_write_unverified";
constexpr const char* kSelectedPostconditionMismatch = "selected_text_postcondition_mismatch";
constexpr const char* kSelectedPostconditionUnverified = "selected_text_postcondition_unverified";

using Observation = DictationInserter::PostconditionObservation;
using Direct = DictationDirectInsertionResult;

bool sameText(const std::optional<std::string>& read, const std::string& expected) {
  return read && canonicallyEqual(*read, expected);
}

}  // namespace

struct DictationInserter::PostconditionWatch {
  Target target;
  std::string expected;
  Guard canObserveResult;
  ObservationDone done;
  // Set once any check saw a text that is neither the expected one nor the stop-time one.
  bool changed = false;
};

DictationInserter::DictationInserter(PlatformPorts ports)
    : ports_(ports) {}

DictationInserter::~DictationInserter() = default;

DictationInsertionPort<DictationInserter::Target> DictationInserter::port() {
  DictationInsertionPort<Target> port;
  port.hasAuthority = [this] { return hasAuthority(); };
  port.captureTarget = [this] { return captureFocusedEditableTarget(); };
  port.originalValue = [](const Target& target) { return target.observedValue; };
  port.isEligible = [this](const Target& target) { return isEligibleForInsertion(target); };
  port.currentValue = [this](const Target& target) { return readValue(target.element); };
  port.targetUnchanged = [this](const Target& target) { return hasUnchangedStopTimeState(target); };
  port.insertDirect = [this](const std::string& text, const Target& target, Guard canStartMutation,
                             Guard canObserveResult, Completion completion) {
    insertDirect(text, target, std::move(canStartMutation), std::move(canObserveResult), std::move(completion));
  };
  return port;
}

bool DictationInserter::hasAuthority() {
  return ports_.permissions.isAccessibilityTrusted() && !ports_.secureInput.isSecureEventInputEnabled();
}

std::optional<DictationInserter::Target> DictationInserter::captureFocusedEditableTarget() {
  if (ports_.secureInput.isSecureEventInputEnabled()) return std::nullopt;
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  if (!front) return std::nullopt;
  const std::optional<AXElement> element = focusedElementOf(front->pid);
  if (!element || isInProtectedAccessibilitySubtree(*element)) return std::nullopt;
  std::optional<std::string> observed = readValue(*element);
  if (!observed) return std::nullopt;
  const std::optional<AXTextRange> selection = readSelectionRange(*element);
  if (!selection) return std::nullopt;
  const std::optional<std::int64_t> count = readIntegerAttribute(*element, kNumberOfCharacters);
  if (!count) return std::nullopt;
  if (selection->location < 0 || selection->length < 0 || selection->location > *count ||
      selection->length > *count - selection->location) {
    return std::nullopt;
  }
  Target target{front->pid, *element, std::move(*observed), std::nullopt, std::nullopt, count, *selection};
  if (std::optional<std::string> complete = readCompleteText(*element, *count)) {
    target.semanticValue = *complete;
    target.valueForAXValueFallback = std::move(*complete);
  } else if (*count == 0 && *selection == AXTextRange{0, 0}) {
    target.valueForAXValueFallback = std::string();
  } else {
    return std::nullopt;
  }
  if (!isEligibleForInsertion(target) || !hasUnchangedStopTimeState(target)) return std::nullopt;
  return target;
}

bool DictationInserter::isEligibleForInsertion(const Target& target) {
  const std::optional<std::string>& baseline = target.semanticValue ? target.semanticValue : target.valueForAXValueFallback;
  if (!baseline) return false;
  DictationTargetEligibility facts;
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  facts.isFrontmost = front && front->pid == target.processId;
  facts.isFocused = focusedElementEquals(target);
  facts.role = readStringAttribute(target.element, kRole);
  facts.subrole = readStringAttribute(target.element, kSubrole);
  facts.hasProtectedContent = readBoolAttribute(target.element, kProtectedContent);
  facts.isInProtectedSubtree = isInProtectedAccessibilitySubtree(target.element);
  facts.isEnabled = readBoolAttribute(target.element, kEnabled);
  facts.isEditable = readBoolAttribute(target.element, kEditable);
  facts.secureInputEnabled = ports_.secureInput.isSecureEventInputEnabled();
  facts.valueMatchesObservedValue = sameText(readValue(target.element), target.observedValue);
  facts.selectionIsValid = DictationInsertText::expectedValue(*baseline, target.selection, "").has_value();
  return facts.canInsert();
}

bool DictationInserter::isInProtectedAccessibilitySubtree(const AXElement& start) {
  AXElement element = start;
  for (int looked = 1;; ++looked) {
    const std::optional<std::string> role = readStringAttribute(element, kRole);
    if (!role) return true;
    const std::optional<std::string> subrole = readStringAttribute(element, kSubrole);
    if (*role == kSecureTextFieldRole || readBoolAttribute(element, kProtectedContent).value_or(false) ||
        (subrole && dictationNamesSecret(*subrole))) {
      return true;
    }
    Result<AXValue, AXError> parent = ports_.accessibility.copyAttributeValue(element, kParent);
    if (!parent) {
      const AXError error = parent.error();
      // Only a clean arrival at the application proves the field is not inside a protected container.
      if (error == AXError::kAttributeUnsupported || error == AXError::kNoValue) return *role != kApplicationRole;
      return true;
    }
    const AXElement* next = parent->get<AXElement>();
    if (next == nullptr || *next == element) return true;
    if (looked >= kMaxProtectedWalk) return true;
    element = *next;
  }
}

bool DictationInserter::hasUnchangedStopTimeState(const Target& target) {
  if (!sameText(readValue(target.element), target.observedValue)) return false;
  if (readSelectionRange(target.element) != target.selection) return false;
  if (!target.numberOfCharacters) return false;
  if (readIntegerAttribute(target.element, kNumberOfCharacters) != target.numberOfCharacters) return false;
  if (target.semanticValue) {
    return sameText(readCompleteText(target.element, *target.numberOfCharacters), *target.semanticValue);
  }
  return target.selection == AXTextRange{0, 0} && *target.numberOfCharacters == 0 &&
         target.valueForAXValueFallback && target.valueForAXValueFallback->empty();
}

void DictationInserter::insertDirect(const std::string& text, const Target& target, Guard canStartMutation,
                                     Guard canObserveResult, Completion completion) {
  if (target.valueForAXValueFallback) {
    Result<bool, AXError> settable = ports_.accessibility.isAttributeSettable(target.element, kValue);
    if (settable && *settable) {
      return replaceWithAXValue(text, target, canStartMutation, std::move(canObserveResult), std::move(completion));
    }
  }
  replaceWithAXSelectedText(text, target, canStartMutation, std::move(canObserveResult), std::move(completion));
}

void DictationInserter::replaceWithAXValue(const std::string& text, const Target& target,
                                           const Guard& canStartMutation, Guard canObserveResult,
                                           Completion completion) {
  if (!target.valueForAXValueFallback) return completion(Direct::notApplied());
  const std::optional<std::string> expected =
      DictationInsertText::expectedValue(*target.valueForAXValueFallback, target.selection, text);
  if (!expected) return completion(Direct::notApplied());
  if (!isEligibleForInsertion(target) || !hasUnchangedStopTimeState(target) || !canStartMutation()) {
    return completion(Direct::notApplied());
  }
  Result<bool, AXError> settable = ports_.accessibility.isAttributeSettable(target.element, kValue);
  if (!settable || !*settable || !canStartMutation()) return completion(Direct::notApplied());
  if (ports_.accessibility.setAttributeValue(target.element, kValue, AXValue(*expected)) != AXError::kSuccess) {
    // The application may still have applied it.
    return completion(Direct::uncertain(kValueWriteUnverified));
  }
  observePostcondition(target, *expected, std::move(canObserveResult),
                       [completion = std::move(completion)](Observation observation) {
                         switch (observation) {
                           case Observation::exact:
                             return completion(Direct::inserted());
                           case Observation::unchanged:
                           case Observation::changedUnexpectedly:
                             // An accepted whole-value write that left the field as it was did not land.
                             return completion(Direct::uncertain(kValuePostconditionMismatch));
                           case Observation::cancelledOrExpired:
                             return completion(Direct::uncertain(kValuePostconditionUnverified));
                         }
                       });
}

void DictationInserter::replaceWithAXSelectedText(const std::string& text, const Target& target,
                                                  const Guard& canStartMutation, Guard canObserveResult,
                                                  Completion completion) {
  for (int look = 0; look < 2; ++look) {
    if (!isEligibleForInsertion(target) || !hasUnchangedStopTimeState(target) || !canStartMutation()) {
      return completion(Direct::notApplied());
    }
  }
  const std::string& base = target.valueForAXValueFallback ? *target.valueForAXValueFallback : target.observedValue;
  const std::string expected =
      DictationInsertText::expectedValue(base, target.selection, text).value_or(target.observedValue);
  if (!canStartMutation()) return completion(Direct::notApplied());
  if (ports_.accessibility.setAttributeValue(target.element, kSelectedText, AXValue(text)) != AXError::kSuccess) {
    return completion(Direct::uncertain(kSelectedWriteUnverified));
  }
  observePostcondition(target, expected, std::move(canObserveResult),
                       [completion = std::move(completion)](Observation observation) {
                         switch (observation) {
                           case Observation::exact:
                             return completion(Direct::inserted());
                           case Observation::changedUnexpectedly:
                             return completion(Direct::uncertain(kSelectedPostconditionMismatch));
                           case Observation::unchanged:
                           case Observation::cancelledOrExpired:
                             // A selection write may land after the last look; unchanged proves nothing.
                             return completion(Direct::uncertain(kSelectedPostconditionUnverified));
                         }
                       });
}

void DictationInserter::observePostcondition(const Target& target, const std::string& expected,
                                             Guard canObserveResult, ObservationDone done) {
  auto observation = std::make_shared<PostconditionWatch>(
      PostconditionWatch{target, expected, std::move(canObserveResult), std::move(done), false});
  runCheck(observation, 0);
}

void DictationInserter::runCheck(const std::shared_ptr<PostconditionWatch>& observation, std::size_t index) {
  PostconditionWatch& o = *observation;
  if (!o.canObserveResult()) return o.done(PostconditionObservation::cancelledOrExpired);
  std::optional<std::string> current;
  if (o.target.semanticValue) {
    const std::optional<std::int64_t> count = readIntegerAttribute(o.target.element, kNumberOfCharacters);
    if (!count) return o.done(PostconditionObservation::changedUnexpectedly);
    current = readCompleteText(o.target.element, *count);
  } else {
    current = readValue(o.target.element);
  }
  if (!current) return o.done(PostconditionObservation::changedUnexpectedly);
  if (canonicallyEqual(*current, o.expected)) return o.done(PostconditionObservation::exact);
  const std::string& stopTime = o.target.semanticValue ? *o.target.semanticValue : o.target.observedValue;
  if (!canonicallyEqual(*current, stopTime)) o.changed = true;
  const std::size_t next = index + 1;
  if (next >= kPostconditionDelaysMillis.size()) {
    return o.done(o.changed ? PostconditionObservation::changedUnexpectedly : PostconditionObservation::unchanged);
  }
  tasks_.after(kPostconditionDelaysMillis[next], [this, observation, next] {
    runCheck(observation, next);
  });
}

std::optional<std::string> DictationInserter::readValue(const AXElement& element) {
  return readStringAttribute(element, kValue);
}

std::optional<std::string> DictationInserter::readStringAttribute(const AXElement& element, const char* name) {
  Result<AXValue, AXError> read = ports_.accessibility.copyAttributeValue(element, name);
  if (!read) return std::nullopt;
  if (const std::string* text = read->get<std::string>()) return *text;
  return std::nullopt;
}

std::optional<bool> DictationInserter::readBoolAttribute(const AXElement& element, const char* name) {
  return AXContextReader::boolAttribute(ports_.accessibility, element, name);
}

std::optional<std::int64_t> DictationInserter::readIntegerAttribute(const AXElement& element, const char* name) {
  Result<AXValue, AXError> read = ports_.accessibility.copyAttributeValue(element, name);
  if (!read) return std::nullopt;
  if (const std::int64_t* number = read->get<std::int64_t>()) return *number;
  // A whole number that arrives as a double counts; anything fractional or out of range does not.
  if (const double* number = read->get<double>()) {
    constexpr double kLimit = 9'223'372'036'854'775'808.0;  // 2^63
    if (*number >= -kLimit && *number < kLimit && *number == static_cast<double>(static_cast<std::int64_t>(*number))) {
      return static_cast<std::int64_t>(*number);
    }
  }
  return std::nullopt;
}

std::optional<AXTextRange> DictationInserter::readSelectionRange(const AXElement& element) {
  return AXContextReader::rangeAttribute(ports_.accessibility, element, kSelectedTextRange);
}

std::optional<std::string> DictationInserter::readCompleteText(const AXElement& element,
                                                               std::int64_t numberOfCharacters) {
  if (numberOfCharacters < 0 || numberOfCharacters > kMaxCompleteTextUnits) return std::nullopt;
  Result<AXValue, AXError> read = ports_.accessibility.copyParameterizedAttributeValue(
      element, kStringForRange, AXValue(AXTextRange{0, numberOfCharacters}));
  if (!read) return std::nullopt;
  const std::string* text = read->get<std::string>();
  if (text == nullptr || static_cast<std::int64_t>(utf16Length(*text)) != numberOfCharacters) return std::nullopt;
  return *text;
}

std::optional<AXElement> DictationInserter::focusedElementOf(Pid pid) {
  AccessibilityPort& ax = ports_.accessibility;
  return AXContextReader::elementAttribute(ax, ax.applicationElement(pid), kFocusedElement);
}

bool DictationInserter::focusedElementEquals(const Target& target) {
  return focusedElementOf(target.processId) == target.element;
}

}  // namespace zorvat
