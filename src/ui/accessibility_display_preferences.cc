#include "ui/accessibility_display_preferences.h"

namespace zorvat {

AccessibilityDisplayPreferences::AccessibilityDisplayPreferences(DisplayPreferencesPort& port)
    : port_(port), shouldReduceTransparency_(port.current().reduceTransparency) {
  observer_ = port_.addObserver([this] { accessibilityDisplayOptionsDidChange(); });
}

AccessibilityDisplayPreferences::~AccessibilityDisplayPreferences() { port_.removeObserver(observer_); }

void AccessibilityDisplayPreferences::accessibilityDisplayOptionsDidChange() {
  shouldReduceTransparency_ = port_.current().reduceTransparency;
  notifyChanged();
}

}  // namespace zorvat
