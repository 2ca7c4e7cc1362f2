#pragma once
// The script of a scene (tools/scenes/README.md): when each step runs (at a time, after the N-th
// host command of a type, or after an application's N-th read) and its one action. Steps are read
// through the scene's reader, after the applications they may name.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/json.h"
#include "platform/accessibility_value.h"
#include "platform/sim/sim_scene_reader.h"
#include "platform/sim/sim_script.h"

namespace zorvat {

// A day: nothing in a scene runs later.
inline constexpr std::int64_t kSimSceneMaxMillis = 86'400'000;
inline constexpr std::int64_t kSimSceneMaxPid = 2'147'483'647;

// The scene's element ids (windows included), by application.
using SimSceneElementIds = std::map<Pid, std::set<std::string>>;

// The pid of an application of the scene; the problem goes to the reader.
Pid simScenePid(SimSceneReader& reader, const SimSceneElementIds& elementIds, const Json* value,
                const std::string& path);

// Reads a step's attribute value as the scene reads one of an element's "attrs".
using SimSceneValueReader =
    std::function<AXValue(const Json& value, const std::string& path, const std::string& attribute)>;

// Reads one step at its path; a problem goes to the reader.
SimStep decodeSceneStep(SimSceneReader& reader, const SimSceneElementIds& elementIds,
                        const SimSceneValueReader& readValue, const Json& value, const std::string& path);

}  // namespace zorvat
