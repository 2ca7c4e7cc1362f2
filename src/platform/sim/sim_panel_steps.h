#pragma once
// The simulated user's steps at the helper's panels and the system settings: click, hover and
// move_pointer (a place: a panel's element or centre, or a global point), scroll (the wheel turned
// at a place), type (characters into the key panel, else the front application), drag (a panel by
// an offset) and set_display (a change of the display settings, also one that changes nothing).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "platform/sim/sim_display_preferences.h"
#include "platform/sim/sim_panels.h"
#include "platform/sim/sim_scene_reader.h"

namespace zorvat {

struct SimPanelAction {
  struct Click {
    SimPointerPlace place;
  };
  struct Hover {
    SimPointerPlace place;
  };
  struct MovePointer {
    Point point;
  };
  struct Scroll {
    SimPointerPlace place;
    std::int64_t steps = 0;  // positive: the content moves up
  };
  struct Type {
    std::string text;
  };
  struct Drag {
    SimPointerPlace place;  // where the button goes down; a panel is always named
    Point by;
  };
  struct SetDisplay {
    SimDisplayChange change;
  };
  std::variant<Click, Hover, MovePointer, Scroll, Type, Drag, SetDisplay> action;
};

// The action's name in scenes and in the trace.
const char* simPanelActionName(const SimPanelAction& action);
// The names of the actions, as a scene step names them.
std::span<const std::string_view> simPanelActionNames();
// Reads the action at its path; a problem goes to the reader.
void decodePanelAction(SimSceneReader& reader, std::string_view name, const Json& value, const std::string& path,
                       SimPanelAction& out);
// Runs the action; fields receive what the trace line shows. The reason when it cannot run.
std::optional<std::string> runPanelAction(SimPanels& panels, SimDisplayPreferences& display,
                                          const SimPanelAction& action, Json& fields);

}  // namespace zorvat
