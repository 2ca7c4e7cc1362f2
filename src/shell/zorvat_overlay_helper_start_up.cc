// The overlay half of ZorvatOverlayHelperMain, kept apart from the workspace-mode table so that
// the shell's tests can link the start-up pieces without the workspace engine.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "base/leak_check.h"
#include "delivery/injector.h"
#include "observation/ax_workspace_observation_reader.h"
#include "shell/event_tap.h"
#include "shell/focus_observer.h"
#include "shell/host_command_handler.h"
#include "shell/host_event_sink.h"
#include "shell/host_link.h"
#include "shell/hud_evidence_mode.h"
#include "shell/overlay_process.h"
#include "shell/permission_monitor.h"
#include "shell/zorvat_overlay_helper_main.h"
#include "wire/overlay_event.h"

namespace zorvat::ZorvatOverlayHelperMain {

namespace {

constexpr std::string_view kHelperVersion = "0.1.0";
constexpr std::string_view kEvidenceModeVariable = "ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE";
constexpr double kPermissionPollSeconds = 2.0;
// How long the last events may take to reach the host once the application has terminated.
constexpr int kFinalFlushMillis = 1000;
// How long the main thread may take to end the process its own way (giving the user's pasteboard
// back first) once a signal or the host asked for the end, before the signal or reader side ends it:
// a look at another application holds the main thread no longer than this.
constexpr std::int64_t kLoopEndGraceMillis = 500;

// The overlay process with the host link it talks through: the link's end of input and failed
// writes end this process, and its events go out through this link. Building it starts no thread.
struct HostedOverlayProcess {
  HostedOverlayProcess(PlatformPorts ports, StandardStreams& streams, OverlayProcessHost host,
                       const Environment& environment)
      : link(ports.loop, streams, [this] { process.terminate(); }),
        events(
            ports.clock, [this](std::string line) { link.write(std::move(line)); },
            AXWorkspaceObservationReader::workspaceObservationJSONObject),
        process(ports, std::move(host), environment, events) {}

  HostLink link;
  HostEventSink events;
  OverlayProcess process;
};

// The one way out, from the main thread once the loop has ended or from the signal or reader side
// while the main thread may be held up: the user's pasteboard items still owed come back (once the
// application has had its read time of each paste; at once after a loop that settled), what was
// handed to the writer is flushed within the bound, then the process ends with status 0. The first
// caller keeps the lock until _exit, so a second one waits.
[[noreturn]] void endProcess(std::mutex& ending, HostedOverlayProcess& hosted, PlatformPorts& ports) {
  hosted.process.injector().pendingRestores().giveBackAllWhenDue(
      ports.sleeper, ports.clock, kLoopEndGraceMillis, kLoopEndGraceMillis + Injector::kLongestReadTimeMillis);
  ending.lock();
  hosted.link.flush(kFinalFlushMillis);
  hosted.link.joinEndedReader();
  ports.desktopSession.endSession();
  // Straight out: the reader thread may still block in read(), and nothing else needs tearing down.
  // The sanitizer build first looks for leaks, as exit handlers would have.
  checkLeaksBeforeExit();
  _exit(0);
}

// A signal ends the process as shutdown does, on the main thread that owns the pasteboard; a main
// thread held up in a call holds the end back no longer than the bound (grown by the read time of
// a paste still waiting).
[[noreturn]] void endProcessOnSignal(std::mutex& ending, HostedOverlayProcess& hosted, PlatformPorts& ports) {
  auto settled = std::make_shared<std::promise<void>>();
  std::future<void> done = settled->get_future();
  ports.loop.post([&hosted, settled] {
    hosted.process.terminate();
    hosted.process.injector().whenSettled([settled] { settled->set_value(); });
  });
  done.wait_for(std::chrono::milliseconds(kLoopEndGraceMillis));
  endProcess(ending, hosted, ports);
}

}  // namespace

bool isEvidenceModeOn(const Environment& environment) { return switchIsOn(environment, kEvidenceModeVariable); }

void startUp(OverlayProcess& process, bool evidenceMode) {
  if (evidenceMode) return;
  PermissionMonitor& permissions = process.permissions();
  permissions.requestAccessibilityPromptIfNeeded(process.environment());
  process.eventTap().start();
  process.focusObserver().start();
  permissions.emitCurrent();
  permissions.startMonitoring(kPermissionPollSeconds);
}

void runOverlay(const Environment& environment, PlatformPorts ports, FileSystem& files, StandardStreams& streams,
                const ProcessWiring& wiring) {
  const bool evidenceMode = isEvidenceModeOn(environment);
  // An accessory application (no Dock icon, no menu bar) has no meaning here.

  // A write to a standard output the host has closed must fail, not kill the process.
  signal(SIGPIPE, SIG_IGN);
  HostedOverlayProcess hosted(ports, streams, OverlayProcessHost{files, wiring.executablePath, wiring.executableFolder},
                              environment);
  OverlayProcess& process = hosted.process;
  std::mutex ending;
  // Before the writer thread exists, so that every thread inherits the blocked signals.
  if (wiring.routeTerminationSignals) {
    wiring.routeTerminationSignals([&] { endProcessOnSignal(ending, hosted, ports); });
  }
  hosted.link.startWriter();

  // The first line the host receives, handed over before anything is read.
  hosted.events.emit(OverlayEvent::Ready{std::string(kHelperVersion)});
  startUp(process, evidenceMode);

  hosted.link.endWithinGrace(ports.sleeper, kLoopEndGraceMillis, [&] { endProcess(ending, hosted, ports); });
  hosted.link.startReader(
      [&process, evidenceMode](const OverlayCommand& command) {
        // The host asked for the end (or it came otherwise): what it sends after is not acted on,
        // while the pastes already made settle.
        if (process.isEnding()) return;
        if (evidenceMode) {
          handleEvidenceModeCommand(process, command);
        } else {
          dispatchHostCommand(process, command);
        }
      },
      // The host hears nothing of a dropped line; the desktop's record shows it.
      [&ports](std::optional<std::string> type) { ports.desktopSession.noteDroppedHostLine(type); });
  ports.loop.run();
  endProcess(ending, hosted, ports);
}

}  // namespace zorvat::ZorvatOverlayHelperMain
