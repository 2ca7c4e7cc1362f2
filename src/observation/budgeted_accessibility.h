#pragma once
// The accessibility interface with one application's calls held to a deadline, so a reader written
// against the plain port cannot hold its thread longer than the deadline allows: each call goes
// through an AXReadBudget (made only with a millisecond left, bounded by the application's messaging
// time-out set to the time left), and an answer that arrives after the deadline is refused as the
// platform refuses a call that timed out. The port remembers that it ran out, so the reader can tell
// "the application has no such value" from "there was no time to ask". When the port goes, so does
// its budget, and with it the messaging time-out the budget set.

#include <cstdint>

#include "observation/ax_read_budget.h"
#include "platform/clock.h"
#include "platform/port_wrappers.h"

namespace zorvat {

// How long one look at another application may hold the main thread.
inline constexpr std::int64_t kMainThreadReadBudgetMillis = 250;

// The deadline (the clock's uptimeNanos) of such a look that starts now.
std::int64_t mainThreadReadDeadline(const Clock& clock);

class BudgetedAccessibility final : public AccessibilityPortWrapper {
 public:
  // The calls to the application with this process id are held to deadlineNanos (the clock's
  // uptimeNanos). Creating an observer and adding a notification to it wait for the application
  // too and are held to the deadline as well; scheduling, removing and releasing wait for nothing.
  BudgetedAccessibility(AccessibilityPort& target, const Clock& clock, Pid pid, std::int64_t deadlineNanos);
  BudgetedAccessibility(const BudgetedAccessibility&) = delete;
  BudgetedAccessibility& operator=(const BudgetedAccessibility&) = delete;

  // A call found too little time left, could not be bounded, or answered after the deadline.
  bool ranOut() const { return ranOut_; }
  // Whole milliseconds left before the deadline; 0 once it has passed.
  std::int64_t millisLeft() const;

  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
  Result<std::vector<AXValue>, AXError> copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes) override;
  Result<std::int64_t, AXError> attributeValueCount(const AXElement& element, std::string_view attribute) override;
  Result<std::vector<AXValue>, AXError> copyAttributeValues(const AXElement& element, std::string_view attribute,
                                                            std::int64_t index, std::int64_t maxValues) override;
  Result<std::vector<std::string>, AXError> copyAttributeNames(const AXElement& element) override;
  Result<AXValue, AXError> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                           const AXValue& parameter) override;
  Result<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
  AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
  // An observer created after the deadline is released again: the caller hears that it timed out.
  Result<ObserverId, AXError> createObserver(Pid pid, ObserverCallback callback) override;
  AXError addNotification(ObserverId observer, const AXElement& element, std::string_view notification) override;

 private:
  // Runs one call within the budget; a refused or late call answers kCannotComplete.
  template <class T, class Call>
  Result<T, AXError> within(Call&& call);

  AccessibilityPort& target_;
  const Clock& clock_;
  AXReadBudget budget_;
  bool ranOut_ = false;
};

}  // namespace zorvat
