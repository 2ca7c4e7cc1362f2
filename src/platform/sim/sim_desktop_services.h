#pragma once
// Every desktop port of the simulated desktop over one SimWorld, on a main loop of the caller's
// choosing: the manual one in tests (SimDesktop), the real one in the executable. Also the script
// runner of a loaded scene and the session port that feeds it host commands and ends the trace.

#include "platform/desktop_session.h"
#include "platform/platform_ports.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_display_preferences.h"
#include "platform/sim/sim_event_tap.h"
#include "platform/sim/sim_key_events_out.h"
#include "platform/sim/sim_panels.h"
#include "platform/sim/sim_pasteboard.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_script.h"
#include "platform/sim/sim_sound.h"
#include "platform/sim/sim_workspace_apps.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimDesktopSession final : public DesktopSessionPort {
 public:
  SimDesktopSession(SimWorld& world, SimScriptRunner& script, SimPanels& panels)
      : world_(world), script_(script), panels_(panels) {}
  // Records the line and counts the command for the script's anchored steps.
  void noteHostCommand(std::string_view type) override {
    world_.trace(SimTraceEvent::kHostLine, {{"type", std::string(type)}});
    script_.noteHostCommand(type);
  }
  void noteDroppedHostLine(std::optional<std::string_view> type) override {
    Json fields = {{"dropped", true}};
    // A type no command has is shown only while it is short enough to be a misspelt one.
    constexpr std::size_t kMaxTracedType = 64;
    if (type && type->size() <= kMaxTracedType) fields["type"] = std::string(*type);
    world_.trace(SimTraceEvent::kHostLine, std::move(fields));
  }
  void noteHelperWarning(std::string_view message) override {
    world_.trace(SimTraceEvent::kHelperWarning, {{"msg", std::string(message)}});
  }
  // Records the final state in the trace, the panels with it, and closes it.
  void endSession() override { world_.finishTrace(panels_.stateJson()); }

 private:
  SimWorld& world_;
  SimScriptRunner& script_;
  SimPanels& panels_;
};

class SimDesktopServices {
 public:
  // The executable keeps no trace lines in memory; a test that reads them passes kKeep.
  SimDesktopServices(MainLoop& loop, SimPermissions& permissions, SimWorld::PassTime passTime,
                     SimTraceLines keepTraceLines = SimTraceLines::kDiscard)
      : world(loop, permissions, std::move(passTime), keepTraceLines) {}
  SimDesktopServices(const SimDesktopServices&) = delete;
  SimDesktopServices& operator=(const SimDesktopServices&) = delete;

  // The ports record with this desktop's ports and the given loop, clock, workers, sleeper,
  // random source and text recogniser.
  PlatformPorts ports(MainLoop& loop, const Clock& clock, WorkerPool& workers, SleeperPort& sleeper,
                      RandomBytesSource& random, TextRecognizerPort& textRecognizer) {
    // One line per port, so ports are added without touching the others.
    return PlatformPorts{
        .loop = loop,
        .clock = clock,
        .permissions = world.permissions(),
        .workspaceApps = workspaceApps,
        .accessibility = accessibility,
        .eventTap = eventTap,
        .screens = screens,
        .secureInput = secureInput,
        .workers = workers,
        .desktopSession = session,
        .pasteboard = pasteboard,
        .keyEventsOut = keyEventsOut,
        .random = random,
        .windowList = windowList,
        .screenCapture = screenCapture,
        .sleeper = sleeper,
        .textRecognizer = textRecognizer,
        .panelHost = panels,
        .displayPreferences = displayPreferences,
        .sound = sound,
    };
  }

  SimWorld world;
  SimWorkspaceApps workspaceApps{world};
  SimAccessibility accessibility{world};
  SimEventTap eventTap{world};
  SimScreens screens{world};
  SimSecureInput secureInput{world};
  SimPanels panels{world};
  SimDisplayPreferences displayPreferences{world};
  SimSound sound{world};
  SimScriptRunner script{world, panels, displayPreferences};
  SimDesktopSession session{world, script, panels};
  SimWindowList windowList{world};
  SimScreenCapture screenCapture{world};
  SimPasteboard pasteboard{world};
  SimKeyEventsOut keyEventsOut{world};
};

}  // namespace zorvat
