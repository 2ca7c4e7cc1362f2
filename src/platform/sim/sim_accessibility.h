#pragma once
// The accessibility interface of the simulated desktop's applications. Reads compute derived
// attributes from the model (children, parent, windows, focus, selected text, positions from
// frames); each call first meets the scripted faults of its element (then of its application
// element): an error, a latency passed as time, or a hang that waits out the messaging time-out.
// Without accessibility trust every call answers kAPIDisabled. Secure text fields never give
// their text. Writes follow the element's write rules and are traced.

#include "platform/accessibility.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimAccessibility final : public AccessibilityPort {
 public:
  explicit SimAccessibility(SimWorld& world) : world_(world) {}

  AXElement applicationElement(Pid pid) override { return AXElement{pid, 0}; }
  AXElement systemWideElement() override { return AXElement{0, 0}; }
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
  AXError setMessagingTimeout(const AXElement& element, float seconds) override;
  Result<ObserverId, AXError> createObserver(Pid pid, ObserverCallback callback) override;
  AXError addNotification(ObserverId observer, const AXElement& element, std::string_view notification) override;
  AXError removeNotification(ObserverId observer, const AXElement& element, std::string_view notification) override;
  void scheduleObserver(ObserverId observer) override;
  void releaseObserver(ObserverId observer) override;

 private:
  // Runs one call: gate and fault under the lock, then the latency outside it.
  template <class T, class F>
  Result<T, AXError> call(const AXElement& element, std::string_view faultKey, F&& body);

  SimWorld& world_;
};

}  // namespace zorvat
