#pragma once
// The scene keys of window pixels and screen capture, decoded strictly like the rest of a scene
// (tools/scenes/README.md documents them): a window's "paint", "noise" and "capture", and the
// system's "os_major" and "shareable_content_error".

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/sim/sim_pixels.h"
#include "platform/sim/sim_scene_reader.h"

namespace zorvat {

struct SimSystemCapture {
  std::int64_t osMajor = 14;
  std::optional<std::int64_t> shareableContentError;
};

// Reads the pixel keys of one window object (other keys are left to the caller); a problem goes to
// the reader, naming the place ("applications[0].windows[0].paint[1].frame: must be ...").
void decodeWindowPixels(SimSceneReader& reader, const Json& window, const std::string& path, SimWindowPixels& out);
// Reads the capture keys of the scene's "system" object (other keys are left to the caller).
void decodeSystemCapture(SimSceneReader& reader, const Json& system, SimSystemCapture& out);

}  // namespace zorvat
