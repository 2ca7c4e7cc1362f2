/*
 * Caches the platform's reduce-transparency setting and passes each display-options notification
 * on to its own observers.
 */
#include "ui/accessibility_display_preferences.h"

namespace zorvat {

AccessibilityDisplayPreferences::AccessibilityDisplayPreferences(DisplayPreferencesPort& port)
    : port_(port), shouldReduceTransparency_(port.current().reduceTransparency) {
  observer_.hold(port_.addObserver([this] { accessibilityDisplayOptionsDidChange(); }));
}

void AccessibilityDisplayPreferences::accessibilityDisplayOptionsDidChange() {
  // Stored before notifying, so that an observer reading it back gets the new value.
  shouldReduceTransparency_ = port_.current().reduceTransparency;
  notifyChanged();
}

}  // namespace zorvat
