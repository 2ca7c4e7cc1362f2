#include "observation/budgeted_accessibility.h"

#include <utility>

namespace zorvat {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

}  // namespace

std::int64_t mainThreadReadDeadline(const Clock& clock) {
  return clock.uptimeNanos() + kMainThreadReadBudgetMillis * kNanosPerMilli;
}

BudgetedAccessibility::BudgetedAccessibility(AccessibilityPort& target, const Clock& clock, Pid pid,
                                             std::int64_t deadlineNanos)
    : AccessibilityPortWrapper(target),
      target_(target),
      clock_(clock),
      budget_(target, clock, target.applicationElement(pid), deadlineNanos) {}

std::int64_t BudgetedAccessibility::millisLeft() const {
  const std::int64_t left = budget_.deadline() - clock_.uptimeNanos();
  return left > 0 ? left / kNanosPerMilli : 0;
}

template <class T, class Call>
Result<T, AXError> BudgetedAccessibility::within(Call&& call) {
  if (!budget_.prepareRead()) {
    ranOut_ = true;
    return Failure(AXError::kCannotComplete);
  }
  Result<T, AXError> answer = std::forward<Call>(call)();
  if (budget_.deadlinePassed()) {
    ranOut_ = true;
    return Failure(AXError::kCannotComplete);
  }
  return answer;
}

Result<AXValue, AXError> BudgetedAccessibility::copyAttributeValue(const AXElement& element,
                                                                   std::string_view attribute) {
  return within<AXValue>([&] { return target_.copyAttributeValue(element, attribute); });
}

Result<std::vector<AXValue>, AXError> BudgetedAccessibility::copyMultipleAttributeValues(
    const AXElement& element, const std::vector<std::string>& attributes) {
  return within<std::vector<AXValue>>([&] { return target_.copyMultipleAttributeValues(element, attributes); });
}

Result<std::int64_t, AXError> BudgetedAccessibility::attributeValueCount(const AXElement& element,
                                                                         std::string_view attribute) {
  return within<std::int64_t>([&] { return target_.attributeValueCount(element, attribute); });
}

Result<std::vector<AXValue>, AXError> BudgetedAccessibility::copyAttributeValues(const AXElement& element,
                                                                                 std::string_view attribute,
                                                                                 std::int64_t index,
                                                                                 std::int64_t maxValues) {
  return within<std::vector<AXValue>>(
      [&] { return target_.copyAttributeValues(element, attribute, index, maxValues); });
}

Result<std::vector<std::string>, AXError> BudgetedAccessibility::copyAttributeNames(const AXElement& element) {
  return within<std::vector<std::string>>([&] { return target_.copyAttributeNames(element); });
}

Result<AXValue, AXError> BudgetedAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                                std::string_view attribute,
                                                                                const AXValue& parameter) {
  return within<AXValue>([&] { return target_.copyParameterizedAttributeValue(element, attribute, parameter); });
}

Result<bool, AXError> BudgetedAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
  return within<bool>([&] { return target_.isAttributeSettable(element, attribute); });
}

AXError BudgetedAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                                 const AXValue& value) {
  // A write that answers late may still have landed: the caller hears that it timed out, as the
  // platform would tell it.
  Result<AXError, AXError> answer = within<AXError>(
      [&]() -> Result<AXError, AXError> { return target_.setAttributeValue(element, attribute, value); });
  return answer ? *answer : answer.error();
}

Result<AccessibilityPort::ObserverId, AXError> BudgetedAccessibility::createObserver(Pid pid,
                                                                                     ObserverCallback callback) {
  if (!budget_.prepareRead()) {
    ranOut_ = true;
    return Failure(AXError::kCannotComplete);
  }
  Result<ObserverId, AXError> created = target_.createObserver(pid, std::move(callback));
  if (budget_.deadlinePassed()) {
    ranOut_ = true;
    if (created) target_.releaseObserver(*created);
    return Failure(AXError::kCannotComplete);
  }
  return created;
}

AXError BudgetedAccessibility::addNotification(ObserverId observer, const AXElement& element,
                                               std::string_view notification) {
  Result<AXError, AXError> answer = within<AXError>(
      [&]() -> Result<AXError, AXError> { return target_.addNotification(observer, element, notification); });
  return answer ? *answer : answer.error();
}

}  // namespace zorvat
