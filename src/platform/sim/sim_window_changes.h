#pragma once
// What the simulated user and applications do to a window between two reads: move it, resize it,
// retitle it, or replace it with a new window (a new accessibility identity with the same content,
// as when an application rebuilds a window). Each keeps the window list and the element's frame in
// step, and answers why it could not run (no such application or window) instead of failing
// silently.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "platform/geometry.h"
#include "platform/sim/sim_scene_reader.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

struct SimWindowChange {
  struct Move {
    Point origin;  // the new top-left corner
  };
  struct Resize {
    double width = 0;
    double height = 0;
  };
  struct Retitle {
    std::optional<std::string> title;  // none removes the title
  };
  struct Replace {};

  Pid pid = 0;
  std::uint64_t node = 0;  // the window's element
  std::string windowId;    // the scene's id, for the trace
  std::variant<Move, Resize, Retitle, Replace> change;
};

// The name of the change in scenes and in the trace: "move_window", "resize_window",
// "retitle_window", "replace_window".
const char* simWindowChangeName(const SimWindowChange& change);

// The names of the changes, as a scene step names them.
std::span<const std::string_view> simWindowChangeNames();
// Whether a scene step's action name is one of the window changes.
bool isWindowChangeName(std::string_view name);
// Reads a scene step's window change ({"pid", "window", and "origin": [x, y] to move, "size":
// [width, height] to resize, "title": a text or null to retitle, nothing more to replace}) at the
// step's action path; a problem goes to the reader. The window's node is found when the scene is
// built.
void decodeWindowChange(SimSceneReader& reader, std::string_view name, const Json& value, const std::string& path,
                        SimWindowChange& out);

// Applies the change under the world's lock; the reason when it cannot. A replaced window's new
// node is answered through replacedBy when given.
std::optional<std::string> applyWindowChange(SimWorld& world, const SimWindowChange& change,
                                             std::uint64_t* replacedBy = nullptr);

}  // namespace zorvat
