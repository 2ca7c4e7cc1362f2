/*
 * Keeps the simulated key event taps in the shared model, from creation through enabling to
 * removal. Model edits run inside withModel and the trace line is written after it returns, from
 * the outcome the edit handed back.
 */
#include "platform/sim/sim_event_tap.h"

namespace zorvat {

EventTapPort::TapId SimEventTap::createListenOnlyTap(std::uint64_t eventMask, Callback callback) {
  const bool permitted = world_.permissions().isInputMonitoringGranted();
  const TapId id = world_.withModel([&](SimDesktopModel& model) -> TapId {
    // 0 is free to mean refusal because nextId starts at 1.
    if (!permitted || model.keyboard.tapCreationFails) return 0;
    const TapId created = model.nextId++;
    // A new tap starts disabled and needs an enableTap call.
    model.taps[created] = SimTap{eventMask, std::move(callback), false};
    return created;
  });
  if (id == 0) {
    world_.trace(SimTraceEvent::kTapRefused, {{"input_monitoring", permitted}});
  } else {
    world_.trace(SimTraceEvent::kTapCreated, {{"tap", id}, {"mask", eventMask}});
  }
  return id;
}

void SimEventTap::enableTap(TapId tap, bool enabled) {
  const bool known = world_.withModel([&](SimDesktopModel& model) {
    auto found = model.taps.find(tap);
    if (found == model.taps.end()) return false;
    found->second.enabled = enabled;
    return true;
  });
  if (known) world_.trace(SimTraceEvent::kTapEnabled, {{"tap", tap}, {"enabled", enabled}});
}

bool SimEventTap::isTapEnabled(TapId tap) {
  return world_.withModel([&](SimDesktopModel& model) {
    auto found = model.taps.find(tap);
    // An unknown id and a disabled tap both answer false.
    return found != model.taps.end() && found->second.enabled;
  });
}

void SimEventTap::removeTap(TapId tap) {
  const bool known = world_.withModel([&](SimDesktopModel& model) { return model.taps.erase(tap) > 0; });
  // Removing the same tap twice traces it once.
  if (known) world_.trace(SimTraceEvent::kTapRemoved, {{"tap", tap}});
}

}  // namespace zorvat
