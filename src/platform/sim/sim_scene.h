#pragma once
// Scenes: a JSON file ("zorvat-simulated-desktop/v1", documented in tools/scenes/README.md) that
// describes a simulated desktop and its user's script. Decoding is strict: an unknown key, a value
// of the wrong kind, a dangling reference or an unknown version refuses the whole scene with one
// message that names the place ("applications[0].windows[1].children[2]: unknown key \"colour\"").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/sim/sim_desktop_model.h"
#include "platform/sim/sim_desktop_services.h"
#include "platform/sim/sim_scene_pixels.h"
#include "platform/sim/sim_script.h"
#include "platform/sim/sim_text_scene.h"

namespace zorvat {

inline constexpr std::string_view kSceneVersion = "zorvat-simulated-desktop/v1";

// One element of a scene with its subtree; references to other elements are kept by scene id
// until the tree is built.
struct SimSceneElement {
  SimElement element;
  std::vector<std::pair<std::string, std::vector<std::string>>> elementRefs;  // attribute, ids
  std::vector<std::pair<std::string, std::string>> elementRef;                // attribute, id
  std::vector<SimSceneElement> children;
};

struct SimSceneWindow {
  SimSceneElement element;
  SimWindow window;
};

struct SimSceneApplication {
  Pid pid = 0;
  std::optional<std::string> bundleId;
  std::string name;
  SimSceneElement applicationElement;  // attributes, settable, faults of the application element
  std::vector<SimSceneWindow> windows;
  std::string focusedWindow;  // scene ids, empty for none
  std::string focused;
  bool treeNeedsActivation = false;
  bool clampsTextRanges = false;
  std::optional<std::int64_t> defaultMessagingTimeoutMs;
};

struct SimScene {
  bool accessibility = false;
  bool inputMonitoring = false;
  bool screenRecording = false;
  bool secureInput = false;
  bool tapCreationFails = false;
  SimSystemCapture systemCapture;  // system version and screen-capture behaviour
  std::vector<Screen> screens;
  Point pointer;
  std::vector<SimSceneApplication> applications;
  std::optional<Pid> frontmost;
  std::vector<SimStep> script;
  SimPasteboardModel pasteboard;
  SimKeyEventsOutModel keyEventsOut;
  DisplayPreferences display;
  std::optional<SoundPort::SetUpFailure> soundFailure;  // none: every set-up succeeds
  // Focus steps name their element by scene id; resolved when the scene is built.
};

// The host command types a step may be anchored after (`after.host_command`), given by the layer
// that decodes host lines; empty when the caller has none to give, and then any type is taken.
using SimHostCommandTypes = std::vector<std::string_view>;

// Decodes a scene's text; the error is the one message that refuses it.
Result<SimScene, std::string> decodeScene(std::string_view text, const SimHostCommandTypes& hostCommandTypes = {});
// Puts a decoded scene on a desktop (which should be empty) and starts its script.
void buildScene(const SimScene& scene, SimDesktopServices& desktop);
// Reads, decodes and builds the scene in a file; the error is the whole message for the user,
// naming the file ("simulated desktop scene /x.json: frontmost: names no application of the scene").
Result<void, std::string> loadSceneFile(const std::string& path, SimDesktopServices& desktop,
                                        const SimHostCommandTypes& hostCommandTypes = {});

}  // namespace zorvat
