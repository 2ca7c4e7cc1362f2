#pragma once
// Tavro Cursor's trigger: from a double tap of the cursor hotkey (or the host's own shortcut) to
// the host holding the captured conversation. The trigger keeps its gate, its debounce and its busy
// flag; one request then tries a screenshot, races the conversation capture on a worker against its
// time-out, plays the cue, shows the thinking bubble and writes "mouse_event" (with the capture
// summary) or "visual_draft_trigger". Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/screens.h"
#include "platform/worker_pool.h"
#include "platform/workspace_apps.h"
#include "shell/allow_list.h"
#include "shell/capture_switches.h"
#include "shell/context_capture_with_timeout.h"
#include "shell/mouse_throttle.h"
#include "shell/trigger_captures.h"
#include "wire/event_sink.h"
#include "wire/mac_active_window_screenshot.h"
#include "wire/overlay_event.h"

namespace zorvat {

class OverlayPanel;
class OverlaySounds;

class TavroCursorTrigger {
 public:
  // How long the host waits for the conversation at most, after the screenshot attempt.
  static constexpr std::uint64_t kConversationTimeoutMs = 1500;
  static constexpr std::uint64_t kVisualTimeoutMs = 350;

  struct Ports {
    WorkspaceAppsPort& workspaceApps;
    ScreensPort& screens;
    const Clock& clock;
    MainLoop& loop;
    WorkerPool& workers;  // runs the conversation capture
  };

  TavroCursorTrigger(Ports ports, const AllowList& allowList, const CaptureSwitches& switches,
                     TriggerCaptures& captures, OverlayPanel& overlay, OverlaySounds& sounds, EventSink& events)
      : ports_(ports),
        allowList_(allowList),
        switches_(switches),
        captures_(captures),
        overlay_(overlay),
        sounds_(sounds),
        events_(events) {}
  TavroCursorTrigger(const TavroCursorTrigger&) = delete;
  TavroCursorTrigger& operator=(const TavroCursorTrigger&) = delete;

  // at: the pointer in screen coordinates with the origin at the bottom left of the main screen.
  void handleTrigger(Point at);

  // From an accepted trigger until its conversation capture has returned (beyond its time-out).
  bool captureInProgress() const { return captureInProgress_; }

  // What a trigger hands to its request.
  struct Request {
    OverlayEvent::TriggerHead head;  // its point flipped: origin at the top left of the main screen
    std::optional<std::string> appName;
  };

 private:
  void run(Request request);
  void conversationPath(Request request);
  void visualPath(Request request, MacActiveWindowScreenshot screenshot);
  // Starts the race; the busy flag clears on the main loop once the capture itself has returned.
  void captureWithTimeout(Pid pid, std::uint64_t timeoutMs, std::function<void(ContextCaptureResult)> onResult);
  std::optional<std::string> recipientName(const AXContextReader::ContextCapture& capture,
                                           const std::optional<std::string>& appName) const;

  Ports ports_;
  const AllowList& allowList_;
  const CaptureSwitches& switches_;
  TriggerCaptures& captures_;
  OverlayPanel& overlay_;
  OverlaySounds& sounds_;
  EventSink& events_;
  MouseThrottle throttle_{kThrottleMs};
  bool captureInProgress_ = false;
  OwnedTasks tasks_{ports_.loop};  // a request posted or a capture finishing after the trigger is gone
  ContextCaptureRaces contextCaptures_{ports_.loop};  // none answers once the trigger is gone
};

// The one-line capture summary of a conversation-path request: nineteen space-separated items.
std::string cursorCaptureSummary(const std::string& requestId, const std::string& bundleId,
                                 const ContextCaptureResult& result);

}  // namespace zorvat
