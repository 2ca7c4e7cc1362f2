/*
 * Keeps the simulated display settings and tells observers when they change. A change is merged
 * into the current values, traced, then posted as one loop task per observer, and each task looks
 * its observer up again by id. Decoding a scene object gives the partial change that this merge
 * takes.
 */
#include "platform/sim/sim_display_preferences.h"

namespace zorvat {

DisplayPreferencesPort::ObserverId SimDisplayPreferences::addObserver(Observer observer) {
  const ObserverId id = nextId_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void SimDisplayPreferences::removeObserver(ObserverId observer) { observers_.erase(observer); }

void SimDisplayPreferences::change(const SimDisplayChange& change) {
  if (change.darkAppearance) current_.darkAppearance = *change.darkAppearance;
  if (change.reduceTransparency) current_.reduceTransparency = *change.reduceTransparency;
  if (change.reduceMotion) current_.reduceMotion = *change.reduceMotion;
  if (change.increaseContrast) current_.increaseContrast = *change.increaseContrast;
  Json fields = displayPreferencesJson(current_);
  // Counted at the time of the change; an observer removed before its task runs is still in this
  // number.
  fields["observers"] = observers_.size();
  world_.trace(SimTraceEvent::kDisplayChanged, std::move(fields));
  // Posts ids instead of callbacks, so a removal can still cancel the call. Two changes before the
  // loop turns give two calls, and current() answers the later values in both.
  for (const auto& [id, observer] : observers_) world_.loop().post([this, id = id] { deliver(id); });
}

void SimDisplayPreferences::deliver(ObserverId id) {
  auto found = observers_.find(id);
  // Removed meanwhile: nothing reaches it after removeObserver returned.
  if (found == observers_.end()) return;
  Observer observer = found->second;  // a copy: the observer may remove itself
  observer();
}

Json displayPreferencesJson(const DisplayPreferences& preferences) {
  return {{"appearance", preferences.darkAppearance ? "dark" : "light"},
          {"reduce_transparency", preferences.reduceTransparency},
          {"reduce_motion", preferences.reduceMotion},
          {"increase_contrast", preferences.increaseContrast}};
}

SimDisplayChange decodeDisplayChange(SimSceneReader& reader, const Json& holder, const std::string& path) {
  SimDisplayChange out;
  if (const Json* appearance = findKey(holder, "appearance")) {
    if (auto index = reader.oneOf(appearance, SimSceneReader::at(path, "appearance"), {"light", "dark"})) {
      // The index follows the order of the list above, so "dark" gives 1 and true; reordering the
      // names would invert the setting.
      out.darkAppearance = *index == 1;
    }
  }
  out.reduceTransparency =
      reader.flag(findKey(holder, "reduce_transparency"), SimSceneReader::at(path, "reduce_transparency"));
  out.reduceMotion = reader.flag(findKey(holder, "reduce_motion"), SimSceneReader::at(path, "reduce_motion"));
  out.increaseContrast =
      reader.flag(findKey(holder, "increase_contrast"), SimSceneReader::at(path, "increase_contrast"));
  return out;
}

}  // namespace zorvat
