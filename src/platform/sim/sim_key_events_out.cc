/*
 * Answers a post of synthetic keys from the failure settings in the shared desktop model, traces
 * what went out, and turns the Command-V presses among them into pastes on the main loop. The
 * outcome and its trace lines are settled inside one withModelAndTrace call. The pastes are queued
 * after that call has returned, so a post that stops halfway still pastes for the keys that got
 * out.
 */
#include "platform/sim/sim_key_events_out.h"

#include <algorithm>

#include "platform/sim/sim_text_editing.h"

namespace zorvat {

namespace {

// The press counts and the release does not, so a V going down and up gives one paste.
bool isPasteKey(const KeyEventOut& event) {
  return event.down && event.keyCode == KeyCode::kV && (event.flags & EventFlag::kCommand) != 0;
}

Json eventsJson(const std::vector<KeyEventOut>& events, std::size_t count) {
  Json out = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({{"key_code", events[i].keyCode}, {"down", events[i].down}, {"flags", events[i].flags}});
  }
  return out;
}

}  // namespace

Result<void, KeyPostError> SimKeyEventsOut::post(const std::vector<KeyEventOut>& events) {
  std::size_t pastes = 0;
  std::int64_t handledAfter = 0;
  Result<void, KeyPostError> outcome =
      world_.withModelAndTrace([&](SimDesktopModel& model, SimTrace& trace) -> Result<void, KeyPostError> {
        const std::int64_t now = world_.clock().uptimeMillis();
        const SimKeyEventsOutModel& keys = model.keyEventsOut;
        handledAfter = keys.handledAfterMillis;
        if (keys.createFails) {
          trace.record(now, SimTextTraceEvent::kKeysRefused, {{"stage", "creating"}, {"posted", 0}});
          return Failure(KeyPostError{KeyPostError::Stage::creating, 0});
        }
        // A limit larger than the list is capped to its size. With 4 events and a limit of 2, two
        // events are traced as posted, then the refusal follows with posted 2.
        const std::size_t posted = std::min(events.size(), keys.postFailsAfter.value_or(events.size()));
        pastes = static_cast<std::size_t>(
            std::count_if(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(posted), isPasteKey));
        trace.record(now, SimTextTraceEvent::kKeysPosted, {{"events", eventsJson(events, posted)}});
        if (posted < events.size()) {
          trace.record(now, SimTextTraceEvent::kKeysRefused, {{"stage", "posting"}, {"posted", posted}});
          return Failure(KeyPostError{KeyPostError::Stage::posting, posted});
        }
        return {};
      });
  // The tasks hold the world and not this object, so the world has to outlive them.
  for (std::size_t i = 0; i < pastes; ++i) {
    if (handledAfter > 0) {
      world_.loop().after(handledAfter, [&world = world_] { simPasteIntoFocusedElement(world); });
    } else {
      world_.loop().post([&world = world_] { simPasteIntoFocusedElement(world); });
    }
  }
  return outcome;
}

void SimKeyEventsOut::setCreateFails(bool fails) {
  world_.withModel([&](SimDesktopModel& model) { model.keyEventsOut.createFails = fails; });
}

void SimKeyEventsOut::setPostFailsAfter(std::optional<std::size_t> count) {
  world_.withModel([&](SimDesktopModel& model) { model.keyEventsOut.postFailsAfter = count; });
}

}  // namespace zorvat
