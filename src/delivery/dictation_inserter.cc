#include "delivery/dictation_inserter.h"

#include <limits>
#include <utility>

#include "base/unicode.h"
#include "delivery/dictation_insert_text.h"
#include "delivery/dictation_target_eligibility.h"
#include "observation/ax_attribute_reading.h"
#include "platform/accessibility_names.h"

namespace zorvat {
namespace {

// Codes of writes whose landing could not be proven.
constexpr std::string_view kValueWriteUnverified = "value_fallback_write_unverified";
constexpr std::string_view kValuePostconditionMismatch = "value_fallback_postcondition_mismatch";
constexpr std::string_view kValuePostconditionUnverified = "value_fallback_postcondition_unverified";
constexpr std::string_view kSelectedWriteUnverified = "selected_text_write_unverified";
constexpr std::string_view kSelectedPostconditionMismatch = "selected_text_postcondition_mismatch";
constexpr std::string_view kSelectedPostconditionUnverified = "selected_text_postcondition_unverified";

constexpr std::int64_t kNanosPerMilli = 1'000'000;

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
  // What the checks' reads may still hold the main thread for, together.
  std::int64_t lookLeftNanos = 0;
};

DictationInserter::DictationInserter(Ports ports) : ports_(ports) {}

DictationInserter::~DictationInserter() = default;

DictationInsertionPort<DictationInserter::Target> DictationInserter::port() {
  DictationInsertionPort<Target> port;
  port.hasAuthority = [this] { return hasAuthority(); };
  port.captureTarget = [this] { return captureFocusedEditableTarget(); };
  port.originalValue = [](const Target& target) { return target.observedValue; };
  port.isEligible = [this](const Target& target) { return isEligible(target); };
  port.currentValue = [this](const Target& target) { return currentValue(target); };
  port.targetUnchanged = [this](const Target& target) { return isUnchanged(target); };
  port.insertDirect = [this](const std::string& text, const Target& target, Guard canStartMutation,
                             Guard canObserveResult, Completion completion) {
    insertDirect(text, target, std::move(canStartMutation), std::move(canObserveResult), std::move(completion));
  };
  return port;
}

void DictationInserter::beginChecks() { checksDeadline_ = mainThreadReadDeadline(ports_.clock); }

void DictationInserter::endChecks() { checksDeadline_.reset(); }

bool DictationInserter::hasAuthority() {
  return ports_.permissions.isAccessibilityTrusted() && !ports_.secureInput.isSecureEventInputEnabled();
}

BudgetedAccessibility DictationInserter::checksLook(Pid pid) {
  return BudgetedAccessibility(ports_.accessibility, ports_.clock, pid,
                               checksDeadline_ ? *checksDeadline_ : mainThreadReadDeadline(ports_.clock));
}

std::optional<DictationInserter::Target> DictationInserter::captureFocusedEditableTarget() {
  if (ports_.secureInput.isSecureEventInputEnabled()) return std::nullopt;
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  if (!front) return std::nullopt;
  // One look: an application that answers slowly leaves no field rather than a held main thread.
  BudgetedAccessibility ax(ports_.accessibility, ports_.clock, front->pid, mainThreadReadDeadline(ports_.clock));
  const std::optional<AXElement> element = focusedElementOf(ax, front->pid);
  if (!element || isInProtectedAccessibilitySubtree(*element, ax)) return std::nullopt;
  std::optional<std::string> observed = readValue(ax, *element);
  if (!observed) return std::nullopt;
  const std::optional<AXTextRange> selection = readSelectionRange(ax, *element);
  if (!selection) return std::nullopt;
  const std::optional<std::int64_t> count = readIntegerAttribute(ax, *element, AXAttribute::kNumberOfCharacters);
  if (!count) return std::nullopt;
  if (selection->location < 0 || selection->length < 0 || selection->location > *count ||
      selection->length > *count - selection->location) {
    return std::nullopt;
  }
  Target target{front->pid, *element, std::move(*observed), std::nullopt, std::nullopt, count, *selection};
  if (std::optional<std::string> complete = readCompleteText(ax, *element, *count)) {
    target.semanticValue = *complete;
    target.valueForAXValueFallback = std::move(*complete);
  } else if (*count == 0 && *selection == AXTextRange{0, 0}) {
    target.valueForAXValueFallback = std::string();
  } else {
    return std::nullopt;
  }
  if (!isEligibleForInsertion(target, ax) || !hasUnchangedStopTimeState(target, ax) || ax.ranOut()) {
    return std::nullopt;
  }
  return target;
}

bool DictationInserter::isEligible(const Target& target) {
  BudgetedAccessibility ax = checksLook(target.processId);
  return isEligibleForInsertion(target, ax) && !ax.ranOut();
}

bool DictationInserter::isUnchanged(const Target& target) {
  BudgetedAccessibility ax = checksLook(target.processId);
  return hasUnchangedStopTimeState(target, ax) && !ax.ranOut();
}

std::optional<std::string> DictationInserter::currentValue(const Target& target) {
  BudgetedAccessibility ax = checksLook(target.processId);
  return readValue(ax, target.element);
}

bool DictationInserter::isValueSettable(const Target& target) {
  BudgetedAccessibility ax = checksLook(target.processId);
  Result<bool, AXError> settable = ax.isAttributeSettable(target.element, AXAttribute::kValue);
  return settable && *settable;
}

AXError DictationInserter::write(const Target& target, std::string_view attribute, const std::string& text) {
  // The write is a look of its own: one answered late may still land, which the caller reports.
  BudgetedAccessibility ax(ports_.accessibility, ports_.clock, target.processId, mainThreadReadDeadline(ports_.clock));
  return ax.setAttributeValue(target.element, attribute, AXValue(text));
}

bool DictationInserter::isEligibleForInsertion(const Target& target, AccessibilityPort& ax) {
  const std::optional<std::string>& baseline =
      target.semanticValue ? target.semanticValue : target.valueForAXValueFallback;
  if (!baseline) return false;
  DictationTargetEligibility facts;
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  facts.isFrontmost = front && front->pid == target.processId;
  facts.isFocused = focusedElementEquals(ax, target);
  facts.role = readStringAttribute(ax, target.element, AXAttribute::kRole);
  facts.subrole = readStringAttribute(ax, target.element, AXAttribute::kSubrole);
  facts.hasProtectedContent = readBoolAttribute(ax, target.element, AXAttribute::kProtectedContent);
  facts.isInProtectedSubtree = isInProtectedAccessibilitySubtree(target.element, ax);
  facts.isEnabled = readBoolAttribute(ax, target.element, AXAttribute::kEnabled);
  facts.isEditable = readBoolAttribute(ax, target.element, AXAttribute::kEditable);
  facts.secureInputEnabled = ports_.secureInput.isSecureEventInputEnabled();
  facts.valueMatchesObservedValue = sameText(readValue(ax, target.element), target.observedValue);
  facts.selectionIsValid = DictationInsertText::expectedValue(*baseline, target.selection, "").has_value();
  return facts.canInsert();
}

bool DictationInserter::isInProtectedAccessibilitySubtree(const AXElement& start, AccessibilityPort& ax) {
  AXElement element = start;
  for (int looked = 1;; ++looked) {
    const std::optional<std::string> role = readStringAttribute(ax, element, AXAttribute::kRole);
    if (!role) return true;
    const std::optional<std::string> subrole = readStringAttribute(ax, element, AXAttribute::kSubrole);
    if (*role == AXSubrole::kSecureTextField ||
        readBoolAttribute(ax, element, AXAttribute::kProtectedContent).value_or(false) ||
        (subrole && dictationNamesSecret(*subrole))) {
      return true;
    }
    Result<AXValue, AXError> parent = ax.copyAttributeValue(element, AXAttribute::kParent);
    if (!parent) {
      const AXError error = parent.error();
      // Only a clean arrival at the application proves the field is not inside a protected container.
      if (error == AXError::kAttributeUnsupported || error == AXError::kNoValue) return *role != AXRole::kApplication;
      return true;
    }
    const AXElement* next = parent->get<AXElement>();
    if (next == nullptr || *next == element) return true;
    if (looked >= kMaxProtectedWalk) return true;
    element = *next;
  }
}

bool DictationInserter::hasUnchangedStopTimeState(const Target& target, AccessibilityPort& ax) {
  if (!sameText(readValue(ax, target.element), target.observedValue)) return false;
  if (readSelectionRange(ax, target.element) != target.selection) return false;
  if (!target.numberOfCharacters) return false;
  if (readIntegerAttribute(ax, target.element, AXAttribute::kNumberOfCharacters) != target.numberOfCharacters)
    return false;
  if (target.semanticValue) {
    return sameText(readCompleteText(ax, target.element, *target.numberOfCharacters), *target.semanticValue);
  }
  return target.selection == AXTextRange{0, 0} && *target.numberOfCharacters == 0 && target.valueForAXValueFallback &&
         target.valueForAXValueFallback->empty();
}

void DictationInserter::insertDirect(const std::string& text, const Target& target, Guard canStartMutation,
                                     Guard canObserveResult, Completion completion) {
  if (target.valueForAXValueFallback && isValueSettable(target)) {
    return replaceWithAXValue(text, target, canStartMutation, std::move(canObserveResult), std::move(completion));
  }
  replaceWithAXSelectedText(text, target, canStartMutation, std::move(canObserveResult), std::move(completion));
}

void DictationInserter::replaceWithAXValue(const std::string& text, const Target& target, const Guard& canStartMutation,
                                           Guard canObserveResult, Completion completion) {
  if (!target.valueForAXValueFallback) return completion(Direct::notApplied());
  const std::optional<std::string> expected =
      DictationInsertText::expectedValue(*target.valueForAXValueFallback, target.selection, text);
  if (!expected) return completion(Direct::notApplied());
  if (!isEligible(target) || !isUnchanged(target) || !canStartMutation()) return completion(Direct::notApplied());
  if (!isValueSettable(target) || !canStartMutation()) return completion(Direct::notApplied());
  if (write(target, AXAttribute::kValue, *expected) != AXError::kSuccess) {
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
    if (!isEligible(target) || !isUnchanged(target) || !canStartMutation()) return completion(Direct::notApplied());
  }
  const std::string& base = target.valueForAXValueFallback ? *target.valueForAXValueFallback : target.observedValue;
  const std::string expected =
      DictationInsertText::expectedValue(base, target.selection, text).value_or(target.observedValue);
  if (!canStartMutation()) return completion(Direct::notApplied());
  if (write(target, AXAttribute::kSelectedText, text) != AXError::kSuccess) {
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

void DictationInserter::observePostcondition(const Target& target, const std::string& expected, Guard canObserveResult,
                                             ObservationDone done) {
  auto observation = std::make_shared<PostconditionWatch>(
      PostconditionWatch{target, expected, std::move(canObserveResult), std::move(done), false,
                         kMainThreadReadBudgetMillis * kNanosPerMilli});
  runCheck(observation, 0);
}

void DictationInserter::runCheck(const std::shared_ptr<PostconditionWatch>& observation, std::size_t index) {
  PostconditionWatch& o = *observation;
  if (!o.canObserveResult()) return o.done(PostconditionObservation::cancelledOrExpired);
  // A watch whose reads ran out of time can no longer tell what the field shows.
  const std::optional<PostconditionObservation> seen = check(o);
  if (!seen) return o.done(PostconditionObservation::cancelledOrExpired);
  if (*seen != PostconditionObservation::unchanged) return o.done(*seen);
  const std::size_t next = index + 1;
  if (next >= kPostconditionDelaysMillis.size()) {
    return o.done(o.changed ? PostconditionObservation::changedUnexpectedly : PostconditionObservation::unchanged);
  }
  tasks_.after(kPostconditionDelaysMillis[next], [this, observation, next] { runCheck(observation, next); });
}

std::optional<DictationInserter::PostconditionObservation> DictationInserter::check(PostconditionWatch& o) {
  const std::int64_t start = ports_.clock.uptimeNanos();
  BudgetedAccessibility ax(ports_.accessibility, ports_.clock, o.target.processId, start + o.lookLeftNanos);
  std::optional<std::string> current;
  std::optional<PostconditionObservation> seen;
  if (o.target.semanticValue) {
    const std::optional<std::int64_t> count =
        readIntegerAttribute(ax, o.target.element, AXAttribute::kNumberOfCharacters);
    if (count) current = readCompleteText(ax, o.target.element, *count);
  } else {
    current = readValue(ax, o.target.element);
  }
  o.lookLeftNanos -= ports_.clock.uptimeNanos() - start;
  if (ax.ranOut()) return std::nullopt;
  if (!current) return PostconditionObservation::changedUnexpectedly;
  if (canonicallyEqual(*current, o.expected)) return PostconditionObservation::exact;
  const std::string& stopTime = o.target.semanticValue ? *o.target.semanticValue : o.target.observedValue;
  if (!canonicallyEqual(*current, stopTime)) o.changed = true;
  // Not yet the expected text: the next check decides.
  return PostconditionObservation::unchanged;
}

std::optional<std::string> DictationInserter::readValue(AccessibilityPort& ax, const AXElement& element) {
  return readStringAttribute(ax, element, AXAttribute::kValue);
}

std::optional<std::string> DictationInserter::readStringAttribute(AccessibilityPort& ax, const AXElement& element,
                                                                  std::string_view name) {
  Result<AXValue, AXError> read = ax.copyAttributeValue(element, name);
  if (!read) return std::nullopt;
  if (const std::string* text = read->get<std::string>()) return *text;
  return std::nullopt;
}

std::optional<bool> DictationInserter::readBoolAttribute(AccessibilityPort& ax, const AXElement& element,
                                                         std::string_view name) {
  return AXContextReader::boolAttribute(ax, element, name);
}

std::optional<std::int64_t> DictationInserter::readIntegerAttribute(AccessibilityPort& ax, const AXElement& element,
                                                                    std::string_view name) {
  Result<AXValue, AXError> read = ax.copyAttributeValue(element, name);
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

std::optional<AXTextRange> DictationInserter::readSelectionRange(AccessibilityPort& ax, const AXElement& element) {
  return AXContextReader::rangeAttribute(ax, element, AXAttribute::kSelectedTextRange);
}

std::optional<std::string> DictationInserter::readCompleteText(AccessibilityPort& ax, const AXElement& element,
                                                               std::int64_t numberOfCharacters) {
  if (numberOfCharacters < 0 || numberOfCharacters > kMaxCompleteTextUnits) return std::nullopt;
  Result<AXValue, AXError> read = ax.copyParameterizedAttributeValue(element, AXParameterizedAttribute::kStringForRange,
                                                                     AXValue(AXTextRange{0, numberOfCharacters}));
  if (!read) return std::nullopt;
  const std::string* text = read->get<std::string>();
  if (text == nullptr || static_cast<std::int64_t>(utf16Length(*text)) != numberOfCharacters) return std::nullopt;
  return *text;
}

std::optional<AXElement> DictationInserter::focusedElementOf(AccessibilityPort& ax, Pid pid) {
  return AXContextReader::elementAttribute(ax, ax.applicationElement(pid), AXAttribute::kFocusedUIElement);
}

bool DictationInserter::focusedElementEquals(AccessibilityPort& ax, const Target& target) {
  return focusedElementOf(ax, target.processId) == target.element;
}

}  // namespace zorvat
