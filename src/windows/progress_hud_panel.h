#pragma once
// The progress heads-up panel: follows the stages of a running task in the top-right corner of the
// screen under the pointer. It never takes the keyboard and lets clicks through to the windows
// below it, except while the pointer is over it (a hit test every 80 ms switches that). It hides
// itself 4 s after every stage ended (unless pinned) and 90 s after the host last reported. One
// controller for the process, main thread only; its window is made the first time it shows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/main_loop.h"
#include "platform/one_shot_timer.h"
#include "platform/panel_host.h"
#include "platform/repeating_timer.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/hosted_view_panel.h"
#include "ui/panel_services.h"
#include "ui/view_panel.h"
#include "windows/progress_hud_model.h"
#include "wire/event_sink.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class ProgressHudPanel {
 public:
  static constexpr double collapsedWidth = 140;
  static constexpr double expandedWidth = 390;
  static constexpr double collapsedMinimumHeight = 35;
  static constexpr double expandedMinimumHeight = 48;
  static constexpr double kMaximumHeight = 480;
  // Inset of the panel's top-right corner from the top-right corner of the screen's visible frame.
  static constexpr double kAnchorInset = 16;
  static constexpr std::int64_t kHitTestIntervalMillis = 80;
  static constexpr std::int64_t kLingerMillis = 4'000;
  static constexpr std::int64_t kWatchdogMillis = 90'000;
  // The name the panel is created with.
  static constexpr std::string_view kPanelName = "hud";

  ProgressHudPanel(PanelServices services, EventSink& events);
  ~ProgressHudPanel();
  ProgressHudPanel(const ProgressHudPanel&) = delete;
  ProgressHudPanel& operator=(const ProgressHudPanel&) = delete;

  // Shows, refreshes or (for an empty list) hides the panel for the request's stages.
  void update(const std::string& requestId, const std::vector<FlowProgressItem>& items);
  // Acts as a click on a stage row: "flow_action" "open" when the panel is visible, else a warning.
  void synthesizeOpen();
  // Hides and resets the panel (stages, pin, collapse, anchor, timers); writes nothing.
  void dismiss();

  // The hosted view on a clear surface with the cards' rounded corners, cut to them.
  static View configureRoundedHostingSurface(View hosted);

  // The panel's height for the view's fitting height: at most kMaximumHeight, and the form's
  // minimum when it is not above it.
  static double fittedHeight(double fittingHeight, bool collapsed);

  // What tests read.
  const ProgressHudModel& model() const { return model_; }
  bool isVisible() const;
  const std::optional<Point>& anchoredTopRight() const { return anchoredTopRight_; }
  // The view the panel hosts, once the panel exists.
  ViewPanel* viewPanel();

 private:
  // The view's callbacks.
  void togglePin();
  void toggleCollapse();
  void dismissItem(const std::string& id);
  void open();

  // Makes the window and its view the first time the panel shows.
  void ensurePanel();
  void armWatchdog();
  void positionTopRightOfCursorScreen();
  void startHitTest();
  void hitTestTick();
  void layoutToFittingSize();
  void scheduleLingerIfTerminal();

  PanelServices services_;
  EventSink& events_;
  ProgressHudModel model_;
  std::unique_ptr<AccessibilityDisplayPreferences> displayPreferences_;
  std::unique_ptr<HostedViewPanel> hosted_;
  RepeatingTimer hitTestTimer_{services_.loop};
  OneShotTimer lingerTimer_{services_.loop};
  OneShotTimer watchdogTimer_{services_.loop};
  std::optional<Point> anchoredTopRight_;
  double visibleBottom_ = 0;  // the bottom of the visible frame the anchor was taken from
};

}  // namespace zorvat
