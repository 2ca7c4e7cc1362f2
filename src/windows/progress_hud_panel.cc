#include "windows/progress_hud_panel.h"

#include <algorithm>
#include <utility>

#include "platform/rect_geometry.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/glass_palette.h"
#include "windows/progress_hud_stage.h"
#include "windows/progress_hud_view.h"
#include "wire/overlay_event.h"

namespace zorvat {

namespace {

constexpr std::string_view kOpenAction = "open";
constexpr std::string_view kOpenIgnoredNotVisible = "synthesize_progress_open ignored: no progress HUD visible";
// The window the panel is created with, before its first layout.
constexpr Rect kInitialContentRect{0, 0, 390, 140};

static_assert(ProgressHudPanel::expandedWidth == ProgressHudView::kExpandedCardWidth);
static_assert(ProgressHudPanel::collapsedWidth == ProgressHudView::collapsedChipWidth);

// The screen the pointer is on, else the main screen, else the first; none without screens.
std::optional<Screen> screenUnderPointer(ScreensPort& screens) {
  return screenHolding(screens, screens.pointerLocation());
}

}  // namespace

ProgressHudPanel::ProgressHudPanel(PanelServices services, EventSink& events) : services_(services), events_(events) {}

ProgressHudPanel::~ProgressHudPanel() = default;

ViewPanel* ProgressHudPanel::viewPanel() { return hosted_ ? &hosted_->view() : nullptr; }

bool ProgressHudPanel::isVisible() const { return hosted_ && hosted_->panel().isVisible(); }

void ProgressHudPanel::update(const std::string& requestId, const std::vector<FlowProgressItem>& items) {
  armWatchdog();
  if (items.empty()) {
    dismiss();
    return;
  }
  ensurePanel();
  // Request ids are not compared: the newest report replaces what is shown, and an open names it.
  model_.setRequestId(requestId);
  model_.setItems(items);
  if (!hosted_->panel().isVisible()) {
    positionTopRightOfCursorScreen();
    hosted_->panel().orderFrontRegardless();
    startHitTest();
  }
  layoutToFittingSize();
  scheduleLingerIfTerminal();
}

void ProgressHudPanel::synthesizeOpen() {
  if (isVisible() && model_.requestId()) {
    open();
  } else {
    events_.emit(OverlayEvent::Log{LogLevel::warn, std::string(kOpenIgnoredNotVisible)});
  }
}

void ProgressHudPanel::dismiss() {
  hitTestTimer_.stop();
  if (hosted_) hosted_->panel().setIgnoresMouse(true);
  lingerTimer_.cancel();
  watchdogTimer_.cancel();
  // The request id stays: it names the last request shown.
  model_.setItems({});
  model_.setPinned(false);
  model_.setCollapsed(false);
  anchoredTopRight_.reset();
  if (hosted_) {
    hosted_->panel().setIgnoresMouse(true);
    hosted_->panel().orderOut();
  }
}

void ProgressHudPanel::togglePin() {
  model_.setPinned(!model_.pinned());
  if (model_.pinned()) {
    lingerTimer_.cancel();
  } else {
    scheduleLingerIfTerminal();
  }
}

void ProgressHudPanel::toggleCollapse() {
  model_.setCollapsed(!model_.collapsed());
  layoutToFittingSize();
}

// Never starts a linger: a stage the user put away is not the task ending.
void ProgressHudPanel::dismissItem(const std::string& id) {
  std::vector<FlowProgressItem> rest = model_.items();
  std::erase_if(rest, [&](const FlowProgressItem& item) { return item.id == id; });
  const bool anyLeft = !rest.empty();
  model_.setItems(std::move(rest));
  if (anyLeft) {
    layoutToFittingSize();
  } else {
    dismiss();
  }
}

void ProgressHudPanel::open() {
  if (const std::optional<std::string>& requestId = model_.requestId()) {
    events_.emit(OverlayEvent::FlowAction{*requestId, std::string(kOpenAction), std::nullopt});
  }
}

void ProgressHudPanel::ensurePanel() {
  if (hosted_) return;
  PanelStyle style;
  style.level = PanelLevel::kFloating;
  style.hasShadow = false;
  style.canBecomeKey = false;  // it never takes the keyboard
  style.ignoresMouse = true;   // until the pointer is over it
  displayPreferences_ = std::make_unique<AccessibilityDisplayPreferences>(services_.displayPreferences);
  const ProgressHudCallbacks callbacks{
      .onTogglePin = [this] { togglePin(); },
      .onToggleCollapse = [this] { toggleCollapse(); },
      .onDismiss = [this] { dismiss(); },
      .onDismissItem = [this](const std::string& id) { dismissItem(id); },
      .onOpen = [this] { open(); },
  };
  // A change of the display settings rebuilds the view in the new appearance, since the glass card
  // follows their notifications.
  hosted_ = std::make_unique<HostedViewPanel>(
      services_, std::string(kPanelName), kInitialContentRect, style,
      [this, callbacks](Appearance appearance) {
        return configureRoundedHostingSurface(
            ProgressHudView::body(model_, callbacks, appearance, displayPreferences_->shouldReduceTransparency()));
      },
      model_);
}

void ProgressHudPanel::armWatchdog() {
  // Fires whether or not the panel is pinned.
  watchdogTimer_.arm(kWatchdogMillis, [this] { dismiss(); });
}

void ProgressHudPanel::positionTopRightOfCursorScreen() {
  const std::optional<Screen> screen = screenUnderPointer(services_.screens);
  if (!screen) return;  // the panel stays where it last stood
  const Rect visible = standardizedRect(screen->visibleFrame);
  const Point anchor{visible.x + visible.width - kAnchorInset, visible.y + visible.height - kAnchorInset};
  anchoredTopRight_ = anchor;
  visibleBottom_ = visible.y;
  const Rect frame = hosted_->panel().frame();
  hosted_->panel().setFrame({anchor.x - frame.width, anchor.y - frame.height, frame.width, frame.height});
}

void ProgressHudPanel::startHitTest() {
  hitTestTimer_.stop();
  hosted_->panel().setIgnoresMouse(true);
  hitTestTimer_.start(kHitTestIntervalMillis, [this] { hitTestTick(); });
}

// Runs 12.5 times a second while the panel shows: it reads the pointer and the frame and writes
// the click-through flag only when it has to change.
void ProgressHudPanel::hitTestTick() {
  if (!hosted_ || !hosted_->panel().isVisible()) return;
  const bool inside = rectContainsPoint(hosted_->panel().frame(), services_.screens.pointerLocation());
  if (hosted_->panel().ignoresMouse() == inside) hosted_->panel().setIgnoresMouse(!inside);
}

// The top-right corner stays at the anchor: the panel grows and shrinks to the left and downward.
void ProgressHudPanel::layoutToFittingSize() {
  if (!hosted_) return;
  if (!anchoredTopRight_) positionTopRightOfCursorScreen();
  if (!anchoredTopRight_) return;
  hosted_->view().rebuild();  // the model changed just now: measure the view it gives
  const bool collapsed = model_.collapsed();
  const double width = collapsed ? collapsedWidth : expandedWidth;
  const Point anchor = *anchoredTopRight_;
  // Never below the visible frame: on a short screen the panel leaves the inset beneath it too (all
  // of the room under the anchor on a screen too short even for the smallest panel) and is cut at
  // its foot.
  const double below = anchor.y - visibleBottom_;
  const double minimum = collapsed ? collapsedMinimumHeight : expandedMinimumHeight;
  const double room = std::max(below - kAnchorInset, std::min(minimum, below));
  const double height = std::max(0.0, std::min(fittedHeight(hosted_->view().fittingSize().height, collapsed), room));
  hosted_->panel().setFrame({anchor.x - width, anchor.y - height, width, height});
}

View ProgressHudPanel::configureRoundedHostingSurface(View hosted) {
  // The panel's own background is clear (the view panel's default); only the corners are cut.
  return std::move(hosted).clipShape(Shape::roundedRectangle(TavroActionGlassPalette::cornerRadius));
}

double ProgressHudPanel::fittedHeight(double fittingHeight, bool collapsed) {
  const double minimum = collapsed ? collapsedMinimumHeight : expandedMinimumHeight;
  const double height = std::min(kMaximumHeight, fittingHeight);
  return height > minimum ? height : minimum;
}

void ProgressHudPanel::scheduleLingerIfTerminal() {
  lingerTimer_.cancel();
  if (model_.pinned()) return;
  const std::vector<FlowProgressItem>& items = model_.items();
  if (items.empty() || !std::all_of(items.begin(), items.end(), isTerminalStage)) return;
  // Does not look at the stages again: every update cancels this and decides afresh.
  lingerTimer_.arm(kLingerMillis, [this] {
    if (!model_.pinned()) dismiss();
  });
}

}  // namespace zorvat
