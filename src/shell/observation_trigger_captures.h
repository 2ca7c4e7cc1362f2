/*
 * Binds the TriggerCaptures interface to the observation readers through a bundle of port
 * references. A caller fills Ports, directly or from a wider record, and hands it to the
 * constructor; the methods then work from the stored copy. That copy holds references and owns
 * nothing, so the ports must outlive the object.
 */
#pragma once
// The capture triggers' reads of the frontmost application, made by the observation readers over
// the platform's ports.

#include "observation/mac_active_window_screenshot_capture.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/permissions_port.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/secure_input.h"
#include "platform/sleeper.h"
#include "platform/window_list.h"
#include "platform/worker_pool.h"
#include "platform/workspace_apps.h"
#include "shell/trigger_captures.h"

namespace zorvat {

class ObservationTriggerCaptures final : public TriggerCaptures {
 public:
  struct Ports {
    // The ports of this name in a wider record (the platform's, a caller's own).
    template <typename Wider>
    static Ports of(const Wider& ports) {
      // The initialisers must keep the order of the fields below, and a reference left out does
      // not compile, so a new port needs a line here and a member of the same name in the wider
      // record. That record is const here, so it must itself hold references: a port held by value
      // would be const and could not bind to the non-const fields.
      return {
          .permissions = ports.permissions,
          .workspaceApps = ports.workspaceApps,
          .accessibility = ports.accessibility,
          .clock = ports.clock,
          .sleeper = ports.sleeper,
          .secureInput = ports.secureInput,
          .windowList = ports.windowList,
          .screenCapture = ports.screenCapture,
          .screens = ports.screens,
          .loop = ports.loop,
          .workers = ports.workers,
      };
    }

    PermissionsPort& permissions;
    WorkspaceAppsPort& workspaceApps;
    AccessibilityPort& accessibility;
    const Clock& clock;
    SleeperPort& sleeper;
    SecureInputPort& secureInput;
    WindowListPort& windowList;
    ScreenCapturePort& screenCapture;
    ScreensPort& screens;
    MainLoop& loop;
    WorkerPool& workers;
  };

  explicit ObservationTriggerCaptures(Ports ports) : ports_(ports) {}

  void captureScreenshot(Pid pid, const std::string& bundleId, std::int64_t nowWallMillis,
                         ScreenshotDone done) override;
  std::optional<AXContextReader::ContextCapture> contextCaptureForApp(Pid pid, std::int64_t maxChars,
                                                                      std::int64_t deadlineNanos) override;
  bool hasActiveInputComposition(Pid pid) override;
  AXContextReader::FinalPasteSnapshot finalPasteSnapshotForApp(Pid pid, const std::string& bundleId,
                                                               std::int64_t maxChars,
                                                               std::int64_t deadlineNanos) override;
  std::optional<AXActiveWindowSemanticCapture> captureActiveWindow(Pid pid, const std::string& bundleId,
                                                                   std::int64_t maxElements,
                                                                   std::int64_t maxTextCharacters,
                                                                   std::int64_t maxCaptureDurationMs) override;

 private:
  // Must stay declared before screenshots_, whose initialiser reads ports_.loop: members are built
  // in declaration order, so swapping them would use the reference before it is bound.
  Ports ports_;
  // The screenshots under way: none answers once the captures are gone.
  MacActiveWindowScreenshotCapture::Races screenshots_{ports_.loop};
};

}  // namespace zorvat
