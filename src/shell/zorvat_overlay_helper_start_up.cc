// The overlay half of ZorvatOverlayHelperMain, kept apart from the workspace-mode table so that
// the shell's tests can link the start-up pieces without the workspace engine.

#include <signal.h>
#include <unistd.h>

#include "platform/main_loop.h"
#include "shell/application.h"
#include "shell/event_tap.h"
#include "shell/focus_observer.h"
#include "shell/host_command_handler.h"
#include "shell/hud_evidence_mode.h"
#include "shell/json_rpc.h"
#include "shell/overlay_event.h"
#include "shell/permissions.h"
#include "shell/zorvat_overlay_helper_main.h"

namespace zorvat::ZorvatOverlayHelperMain {

namespace {

constexpr const char* kHelperVersion = "0.1.0";
constexpr const char* kEvidenceModeVariable = "ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE";
constexpr const char* kSwitchOn = "1";
// Both with an em dash (U+2014) between single spaces.
constexpr const char* kAccessibilityGranted = "Accessibility granted \xE2\x80\x94 arming EventTap + FocusObserver";
constexpr const char* kInputMonitoringGranted = "Input Monitoring granted \xE2\x80\x94 arming EventTap";
constexpr double kPermissionPollSeconds = 2.0;
// How long the last events may take to reach the host once the application has terminated.
constexpr int kFinalFlushMillis = 1000;

}  // namespace

bool isEvidenceModeOn(const Environment& environment) {
  const auto found = environment.find(kEvidenceModeVariable);
  return found != environment.end() && found->second == kSwitchOn;
}

void installPermissionCallbacks() {
  Permissions::onAccessibilityGranted = [] {
    JSONRPC::emit(OverlayEvent::Log{LogLevel::info, kAccessibilityGranted});
    EventTap::start();
    Permissions::emitCurrent();
    FocusObserver::start();
  };
  Permissions::onInputMonitoringGranted = [] {
    JSONRPC::emit(OverlayEvent::Log{LogLevel::info, kInputMonitoringGranted});
    EventTap::start();
    Permissions::emitCurrent();
  };
}

void runOverlay(const Environment& environment, const ProcessWiring& wiring) {
  const bool evidenceMode = isEvidenceModeOn(environment);
  // An accessory application (no Dock icon, no menu bar) has no meaning here.

  // A write to a standard output the host has closed must fail, not kill the process.
  signal(SIGPIPE, SIG_IGN);
  // Before the writer thread exists, so that every thread inherits the blocked signals.
  if (wiring.routeTerminationSignals) {
    wiring.routeTerminationSignals([] { Application::terminate(); });
  }
  MainLoop& loop = *desktop().loop;
  Application::setTerminator([&loop] { loop.terminate(0); });
  JSONRPC::startWriter(wiring.outFd, loop);

  // The first line the host receives, handed over before anything is read.
  JSONRPC::emit(OverlayEvent::Ready{kHelperVersion});

  JSONRPC::CommandHandler handler = handleEvidenceModeCommand;
  if (!evidenceMode) {
    installPermissionCallbacks();
    Permissions::requestAccessibilityPromptIfNeeded(environment);
    EventTap::start();
    FocusObserver::start();
    Permissions::emitCurrent();
    Permissions::startMonitoring(kPermissionPollSeconds);
    handler = handleHostCommand;
  }

  JSONRPC::start(wiring.inFd, loop, handler);
  loop.run();

  JSONRPC::flushWriter(kFinalFlushMillis);
  // Straight out: the reader thread may still block in read(), and nothing else needs tearing down.
  _exit(0);
}

}  // namespace zorvat::ZorvatOverlayHelperMain
