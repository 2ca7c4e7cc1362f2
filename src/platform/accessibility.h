#pragma once
// The accessibility interface of other applications: reading and writing attributes of their
// elements, and observers of their notifications. Calls are synchronous, may block until the
// application answers or its messaging time-out passes, and are safe from any thread; observer
// callbacks arrive on the main loop.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/accessibility_value.h"

namespace zorvat {

class AccessibilityPort {
 public:
  using ObserverId = std::uint64_t;  // never 0
  // The element the notification is about and the notification's name.
  using ObserverCallback = std::function<void(const AXElement& element, const std::string& notification)>;

  virtual ~AccessibilityPort() = default;

  // The application element of a process (it need not be running; reads then fail).
  virtual AXElement applicationElement(Pid pid) = 0;
  // The element that stands for the whole system (focused application, focused element).
  virtual AXElement systemWideElement() = 0;

  // Reads one attribute.
  virtual Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) = 0;
  // Reads several attributes in one exchange; an unreadable one comes back as its AXError in its slot.
  virtual Result<std::vector<AXValue>, AXError> copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes) = 0;
  // How many values a list attribute holds.
  virtual Result<std::int64_t, AXError> attributeValueCount(const AXElement& element, std::string_view attribute) = 0;
  // Up to maxValues entries of a list attribute, from index.
  virtual Result<std::vector<AXValue>, AXError> copyAttributeValues(const AXElement& element,
                                                                    std::string_view attribute, std::int64_t index,
                                                                    std::int64_t maxValues) = 0;
  // The names of the attributes the element supports.
  virtual Result<std::vector<std::string>, AXError> copyAttributeNames(const AXElement& element) = 0;
  // Reads a parameterised attribute ("AXStringForRange" with an AXTextRange in UTF-16 units, ...).
  virtual Result<AXValue, AXError> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                                   const AXValue& parameter) = 0;
  // Whether the attribute can be written.
  virtual Result<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) = 0;
  // Writes an attribute ("AXValue", "AXSelectedText", "AXSelectedTextRange", "AXManualAccessibility" on an
  // application element, ...); kSuccess does not prove the application applied it.
  virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;
  // Bounds how long later calls on this application wait (seconds; 0 restores the default). On the
  // system-wide element it sets the default for every application.
  virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;

  // Creates an observer of one process's notifications; nothing is delivered until it is scheduled.
  virtual Result<ObserverId, AXError> createObserver(Pid pid, ObserverCallback callback) = 0;
  // Registers the observer for a notification ("AXFocusedUIElementChanged", ...) on an element.
  virtual AXError addNotification(ObserverId observer, const AXElement& element, std::string_view notification) = 0;
  // Unregisters a notification added before.
  virtual AXError removeNotification(ObserverId observer, const AXElement& element, std::string_view notification) = 0;
  // Starts delivering the observer's notifications on the main loop.
  virtual void scheduleObserver(ObserverId observer) = 0;
  // Stops and forgets the observer; nothing is delivered to it after this returns. Unknown ids are ignored.
  virtual void releaseObserver(ObserverId observer) = 0;
};

}  // namespace zorvat
