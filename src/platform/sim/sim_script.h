#pragma once
// The simulated user's script: steps timed from the start (at_ms on the main loop's clock) or
// anchored after the N-th host command of a type (delay_ms after the helper noted it), or after the
// N-th accessibility read of an application. Each step runs on the main loop (a read-anchored one
// on the reading thread) and leaves a trace line: run, or failed with the reason.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/accessibility_value.h"
#include "platform/sim/sim_display_preferences.h"
#include "platform/sim/sim_panel_steps.h"
#include "platform/sim/sim_panels.h"
#include "platform/sim/sim_window_changes.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

struct SimKeyStep {
  bool down = true;  // false: the key goes up
  std::int64_t keyCode = 0;
  std::string characters;                                  // what a key down types (UTF-8); empty for none
  std::optional<std::string> charactersIgnoringModifiers;  // none: the same as characters
};
// A press and release, a pause, and a second press and release of one key.
struct SimDoubleTapStep {
  std::string hotkey;  // the name the scene gave the key, empty when it gave a key code
  std::int64_t keyCode = 0;
  std::int64_t holdMs = 60;
  std::int64_t gapMs = 120;
};
struct SimActivateStep {
  Pid pid = 0;
};
struct SimFocusStep {
  Pid pid = 0;
  std::uint64_t node = 0;
  std::string elementId;  // the scene's id, for the trace
};
struct SimPermissionStep {
  std::optional<bool> accessibility;
  std::optional<bool> inputMonitoring;
  std::optional<bool> screenRecording;
};
struct SimSecureInputStep {
  bool on = false;
};
// The system switches the taps off after a slow callback.
struct SimTapTimeoutStep {};
// The user types at the caret of an element, replacing its selection.
struct SimTypeTextStep {
  Pid pid = 0;
  std::uint64_t node = 0;
  std::string elementId;  // the scene's id, for the trace
  std::string text;
};
// The user copies a text: the pasteboard is cleared and holds one plain-text item.
struct SimCopyStep {
  std::string text;
};
// An application changes its own tree behind the helper's back (sim_element_changes.h).
struct SimSetAttributeStep {
  Pid pid = 0;
  std::uint64_t node = 0;
  std::string elementId;  // the scene's id ("" for the application element), for the trace
  std::string attribute;
  AXValue value;
};
struct SimRemoveElementStep {
  Pid pid = 0;
  std::uint64_t node = 0;
  std::string elementId;
};
struct SimQuitStep {
  Pid pid = 0;
};
// The helper's main loop is held up for a while, as by a call into an application that answers late.
struct SimBusyStep {
  std::int64_t millis = 0;
};

using SimAction = std::variant<SimKeyStep, SimDoubleTapStep, SimActivateStep, SimFocusStep, SimPermissionStep,
                               SimSecureInputStep, SimTapTimeoutStep, SimTypeTextStep, SimCopyStep, SimSetAttributeStep,
                               SimRemoveElementStep, SimQuitStep, SimBusyStep, SimWindowChange, SimPanelAction>;

struct SimStep {
  std::optional<std::int64_t> atMs;  // timed from the start
  std::string afterHostCommand;      // else anchored: the command type
  std::int64_t occurrence = 1;       // the N-th command of that type (from 1)
  std::int64_t delayMs = 0;          // after the anchor
  // Else anchored on the helper's reads: run on the reading thread right after the N-th
  // accessibility read of the application (from 1), before the helper reads on.
  struct ReadAnchor {
    Pid pid = 0;
    std::int64_t reads = 1;
  };
  std::optional<ReadAnchor> afterReads;
  SimAction action;
};

// The name a step's action has in scenes and in the trace.
const char* simActionName(const SimAction& action);

class SimScriptRunner {
 public:
  SimScriptRunner(SimWorld& world, SimPanels& panels, SimDisplayPreferences& display)
      : world_(world), panels_(panels), display_(display) {}
  SimScriptRunner(const SimScriptRunner&) = delete;
  SimScriptRunner& operator=(const SimScriptRunner&) = delete;

  // Arms the steps: timed ones from now; anchored ones wait for their command. Call once.
  void start(std::vector<SimStep> steps);
  // Counts one host command of a type and arms the steps anchored on this occurrence. Main loop.
  void noteHostCommand(std::string_view type);

 private:
  // The steps of one anchor (the start, or one occurrence of a command) in the order of their
  // times. Each is armed when the one before it has run, for the distance between their times, so
  // a main loop that comes late delays the steps after it instead of running two in one turn before
  // the helper has answered the first.
  struct Chain {
    std::vector<std::size_t> steps;
  };

  static std::string anchorKey(std::string_view type, std::int64_t occurrence);
  std::int64_t timeOf(std::size_t index) const;
  void arm(std::size_t chain, std::size_t position, std::int64_t delayMs);
  void run(std::size_t index);
  // The steps that do more than one thing; each adds what it did to the step's trace `fields`.
  void pressKey(const SimKeyStep& key, Json& fields);
  void doubleTap(std::size_t index, const SimDoubleTapStep& tap, Json& fields);
  void setPermissions(const SimPermissionStep& permission, Json& fields);

  SimWorld& world_;
  SimPanels& panels_;
  SimDisplayPreferences& display_;
  std::vector<SimStep> steps_;
  std::vector<Chain> chains_;
  std::map<std::string, std::size_t, std::less<>> chainByAnchor_;  // "" for the start
  std::map<std::string, std::int64_t, std::less<>> commandCounts_;
};

}  // namespace zorvat
