#pragma once
// The user's display settings that change how the helper draws: the system appearance and the
// accessibility display options. The platform posts one change notification whenever the options
// are changed in the system settings, even when the values end up as they were; each observer
// hears every notification. Main loop only; observers are called on it.

#include <cstdint>
#include <functional>

namespace zorvat {

struct DisplayPreferences {
  bool darkAppearance = false;      // the system appearance is dark (any other counts as light)
  bool reduceTransparency = false;  // translucent surfaces are drawn opaque
  bool reduceMotion = false;        // animations are shortened or left out
  bool increaseContrast = false;    // outlines and colours are drawn stronger
  bool operator==(const DisplayPreferences&) const = default;
};

class DisplayPreferencesPort {
 public:
  using ObserverId = std::uint64_t;  // never 0
  using Observer = std::function<void()>;

  virtual ~DisplayPreferencesPort() = default;

  // The settings as they are now.
  virtual DisplayPreferences current() = 0;
  // Hears every change notification of the display options, whether or not a value changed.
  virtual ObserverId addObserver(Observer observer) = 0;
  // Removes an observer; nothing reaches it after this returns. Unknown ids are ignored.
  virtual void removeObserver(ObserverId observer) = 0;
};

}  // namespace zorvat
