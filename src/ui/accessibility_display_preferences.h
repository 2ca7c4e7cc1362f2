#pragma once
// The reduce-transparency setting as a card reads it: the last value read from the platform,
// re-read and re-published on every change notification of the display options, also when the
// value stayed the same, so every view that follows it is built again. A card creates its own when
// it is first shown and drops it with the card; dropping it stops the notifications. Main loop only.

#include "platform/display_preferences.h"
#include "platform/scoped_observer.h"
#include "ui/color.h"
#include "ui/observable.h"

namespace zorvat {

class AccessibilityDisplayPreferences final : public Observable {
 public:
  explicit AccessibilityDisplayPreferences(DisplayPreferencesPort& port);
  AccessibilityDisplayPreferences(const AccessibilityDisplayPreferences&) = delete;
  AccessibilityDisplayPreferences& operator=(const AccessibilityDisplayPreferences&) = delete;

  bool shouldReduceTransparency() const { return shouldReduceTransparency_; }

  // The platform's notification: reads the setting again and tells every observer.
  void accessibilityDisplayOptionsDidChange();

 private:
  DisplayPreferencesPort& port_;
  bool shouldReduceTransparency_ = false;
  DisplayPreferencesObserver observer_{port_};
};

// The appearance the platform's display settings ask for now.
inline Appearance currentAppearance(DisplayPreferencesPort& port) {
  return port.current().darkAppearance ? Appearance::dark : Appearance::light;
}

}  // namespace zorvat
