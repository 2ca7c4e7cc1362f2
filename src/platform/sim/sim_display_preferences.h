#pragma once
// The simulated desktop's display settings: the scene's starting values, and the user changing
// them in the system settings (a notification to every observer on the main loop, also when
// nothing changed). Each change is traced. Main loop only.

#include <map>
#include <optional>

#include "base/json.h"
#include "platform/display_preferences.h"
#include "platform/sim/sim_scene_reader.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

// A change the user makes in the settings; what is not named stays as it is.
struct SimDisplayChange {
  std::optional<bool> darkAppearance;
  std::optional<bool> reduceTransparency;
  std::optional<bool> reduceMotion;
  std::optional<bool> increaseContrast;
};

class SimDisplayPreferences final : public DisplayPreferencesPort {
 public:
  explicit SimDisplayPreferences(SimWorld& world) : world_(world) {}

  DisplayPreferences current() override { return current_; }
  ObserverId addObserver(Observer observer) override;
  void removeObserver(ObserverId observer) override;

  // The scene's values, before the helper reads them; no notification.
  void setInitial(const DisplayPreferences& preferences) { current_ = preferences; }
  // The user changes the settings: applied at once, traced, and every observer hears it on the loop.
  void change(const SimDisplayChange& change);

 private:
  void deliver(ObserverId id);

  SimWorld& world_;
  DisplayPreferences current_;
  std::map<ObserverId, Observer> observers_;
  ObserverId nextId_ = 1;
};

// The settings as the trace and final state show them ("appearance": "dark" or "light", ...).
Json displayPreferencesJson(const DisplayPreferences& preferences);
// Reads the scene keys of the settings ("appearance", "reduce_transparency", "reduce_motion",
// "increase_contrast") from an object that holds them; the ones missing stay none.
SimDisplayChange decodeDisplayChange(SimSceneReader& reader, const Json& holder, const std::string& path);

}  // namespace zorvat
