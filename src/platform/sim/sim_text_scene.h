#pragma once
// The scene keys of the pasteboard and of keys posted out, decoded strictly like the rest of a
// scene (tools/scenes/README.md documents them):
//   "pasteboard": {"change_count": 41, "items": [[{"type": "...", "text": "..."}]], "fail": ["writeItems"]}
//   "key_events_out": {"create": "ok" | "refuse", "post": "ok" | {"fail_after": n}, "handled_after_ms": n}

#include <string>

#include "base/json.h"
#include "platform/sim/sim_desktop_model.h"
#include "platform/sim/sim_scene_reader.h"

namespace zorvat {

// A problem goes to the reader, naming the place ("pasteboard.items[0][1].type: must be a text").
void decodeScenePasteboard(SimSceneReader& reader, const Json& value, SimPasteboardModel& out);
void decodeSceneKeyEventsOut(SimSceneReader& reader, const Json& value, SimKeyEventsOutModel& out);

}  // namespace zorvat
