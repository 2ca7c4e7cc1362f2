#pragma once
// Tavro Action's trigger: from a double tap of the action hotkey (or the host's own shortcut) to
// the host holding the captured window in one "action_trigger". With visual screen observation
// (and visual drafts) on it sends the window screenshot alone; otherwise the paste destination and,
// with screen observation on, the semantic snapshot. While a screen capture runs the dock shows
// its capturing phase. There is no busy flag: a later trigger takes the dock over. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/screens.h"
#include "platform/workspace_apps.h"
#include "shell/allow_list.h"
#include "shell/capture_switches.h"
#include "shell/mouse_throttle.h"
#include "shell/trigger_captures.h"
#include "wire/event_sink.h"
#include "wire/mac_active_window_screenshot.h"
#include "wire/overlay_event.h"

namespace zorvat {

class EventTapService;
class OverlayPanel;
class ScreenActionDockPanel;

class TavroActionTrigger {
 public:
  static constexpr std::int64_t kSemanticMaxElements = 96;
  static constexpr std::int64_t kSemanticMaxTextCharacters = 12000;
  static constexpr std::int64_t kSemanticMaxDurationMs = 250;

  struct Ports {
    WorkspaceAppsPort& workspaceApps;
    ScreensPort& screens;
    const Clock& clock;
    MainLoop& loop;
  };

  TavroActionTrigger(Ports ports, const EventTapService& tap, const AllowList& allowList,
                     const CaptureSwitches& switches, TriggerCaptures& captures, ScreenActionDockPanel& dock,
                     OverlayPanel& overlay, EventSink& events)
      : ports_(ports),
        tap_(tap),
        allowList_(allowList),
        switches_(switches),
        captures_(captures),
        dock_(dock),
        overlay_(overlay),
        events_(events) {}
  TavroActionTrigger(const TavroActionTrigger&) = delete;
  TavroActionTrigger& operator=(const TavroActionTrigger&) = delete;

  // at: the pointer in screen coordinates with the origin at the bottom left of the main screen.
  void handleActionTrigger(Point at);

  // What a trigger hands to its request.
  struct Request {
    bool visual = false;  // the visual switch as it was at the trigger
    RunningApplication app;
    OverlayEvent::TriggerHead head;               // its point flipped: origin at the top left of the main screen
    std::optional<std::string> indicatorShownAt;  // when the dock began to show the capture
  };

 private:
  bool visualSwitch() const { return switches_.workspaceVisualObservation && switches_.visualDraft; }
  void run(Request request);
  void screenPath(const Request& request, std::optional<MacActiveWindowScreenshot> screenshot);
  void accessibilityPath(const Request& request);
  // Neither a screenshot nor a semantic snapshot: the bubble stands in for the dock.
  void nothingCaptured(const Request& request);

  Ports ports_;
  const EventTapService& tap_;  // whose action recogniser says whether Tavro Action is on
  const AllowList& allowList_;
  const CaptureSwitches& switches_;
  TriggerCaptures& captures_;
  ScreenActionDockPanel& dock_;
  OverlayPanel& overlay_;
  EventSink& events_;
  MouseThrottle throttle_{kThrottleMs};
  OwnedTasks tasks_{ports_.loop};  // a request posted after the trigger is gone never runs
};

}  // namespace zorvat
