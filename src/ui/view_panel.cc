/*
 * Turns the body's tree into a picture and routes the panel's input through it. Work runs down one
 * chain: rebuild() asks the body for a tree, restyle() puts the kept state into it, layout()
 * places it and changed() tells the owner. A new size enters at layout(), a change of kept state
 * at restyle(). Kept state goes by identity, since a rebuild replaces the views themselves.
 */
#include "ui/view_panel.h"

#include <string>
#include <utility>

#include "ui/accessibility_display_preferences.h"
#include "ui/accessibility_projection.h"
#include "ui/layout.h"
#include "ui/renderer.h"
#include "ui/scroll_view.h"
#include "ui/view_identity.h"

namespace zorvat {

// options_ must stay declared before editors_, whose setup reads the pasteboard from it; the
// parameter has been moved from by then. The first build runs here, so needsDisplay may be called
// before the constructor returns.
ViewPanel::ViewPanel(Body body, MainLoop& loop, TextMeasurer& measurer, FontLibrary& fonts,
                     DisplayPreferencesPort& display, ViewPanelOptions options)
    : body_(std::move(body)),
      measurer_(measurer),
      fonts_(fonts),
      display_(display),
      options_(std::move(options)),
      editors_(states_, placed_, measurer_,
               {.restyle = [this] { restyle(); }, .rebuild = [this] { rebuild(); }, .pasteboard = options_.pasteboard}),
      tasks_(loop),
      displayObserver_(display_, display_.addObserver([this] { invalidate(); })) {
  rebuild();
}

ViewPanel::~ViewPanel() = default;

void ViewPanel::invalidate() { rebuildOnce_.post(); }

void ViewPanel::rebuildPending() {
  if (rebuildOnce_.pending()) rebuild();
}

void ViewPanel::follow(Observable& state) {
  followed_.push_back(state.observe([this] { invalidate(); }));
}

void ViewPanel::rebuild() {
  rebuildOnce_.answer();  // an input, a read or a direct rebuild answers a pending one too
  ++buildCount_;
  appearance_ = currentAppearance(display_);
  tree_ = body_(appearance_);
  restyle();
}

// State goes in before the layout because applyState may replace a view's content or children, and
// so what is placed.
void ViewPanel::restyle() {
  states_.applyTo(tree_, inKeyWindow_);
  editors_.dropFocusIfGone();
  layout();
  changed();
}

// When updateCaret() reports a change after the first pass, the state goes into the tree again and
// a second pass places it. That pass is not checked in turn, so there are at most two.
void ViewPanel::layout() {
  layoutOnce();
  if (editors_.updateCaret()) {
    states_.applyTo(tree_, inKeyWindow_);
    layoutOnce();
  }
}

// Before setSize() the proposal is empty. After it the root's frame is forced to the panel's size:
// content laid out 200 points high in a 240-point panel still gets a 240-point root.
void ViewPanel::layoutOnce() {
  const ProposedSize proposal = size_ ? ProposedSize{size_->width, size_->height} : ProposedSize{};
  placed_ = layoutView(tree_, proposal, measurer_);
  if (size_) {
    placed_.frame.width = size_->width;
    placed_.frame.height = size_->height;
  }
}

void ViewPanel::changed() {
  if (options_.needsDisplay) {
    options_.needsDisplay();
  }
}

// Proposes no size, so the answer does not depend on the last setSize(). It measures the tree as
// last built.
Size ViewPanel::fittingSize() { return measureView(tree_, {}, measurer_); }

void ViewPanel::setSize(Size size) {
  size_ = size;
  layout();
  changed();
}

PixelImage ViewPanel::render(double scale) {
  rebuildPending();
  ++renderCount_;
  RenderOptions render;
  render.scale = scale;
  render.appearance = appearance_;
  render.background = options_.background;
  PixelImage image = renderView(placed_, render, fonts_);
  if (options_.drawOver) {
    options_.drawOver(image, scale, placed_, appearance_);
  }
  return image;
}

// The press has had its effect before the answer is changed: with clickMakesKey a click on nothing
// goes from kNone to kMakeKey, while kDragWindow stays.
PanelMouseDownResponse ViewPanel::mouseDown(Point location, const MouseDownDetails& details) {
  const PanelMouseDownResponse response = press(location, details);
  pressedDragArea_ = response == PanelMouseDownResponse::kDragWindow;
  if (pressedDragArea_ || !options_.clickMakesKey) {
    return response;
  }
  return PanelMouseDownResponse::kMakeKey;
}

PanelMouseDownResponse ViewPanel::press(Point location, const MouseDownDetails& details) {
  rebuildPending();
  if (!hitTest(placed_, location, hit_)) {
    return PanelMouseDownResponse::kNone;
  }
  if (hit_.disabled()) {
    return PanelMouseDownResponse::kHandled;
  }
  const InteractionInfo& target = hit_.target().view->interaction;
  switch (target.role) {
    case InteractionInfo::Role::editor:
      editors_.press(identityOf(hit_.nodes), hit_.target(), location, details);
      return PanelMouseDownResponse::kMakeKey;
    case InteractionInfo::Role::dragArea:
      return PanelMouseDownResponse::kDragWindow;
    case InteractionInfo::Role::button:
    case InteractionInfo::Role::none:
      break;
  }
  // A copy: the action may change state that rebuilds the tree holding it.
  const std::function<void()> action = target.action;
  if (target.role == InteractionInfo::Role::button) {
    // Held by identity because the action below may rebuild the tree before the button comes up.
    pressed_ = identityOf(hit_.nodes);
    states_.at(*pressed_).pressed = true;
    restyle();
  }
  if (action) {
    action();
  }
  return PanelMouseDownResponse::kHandled;
}

void ViewPanel::mouseDragged(Point location) {
  if (!editors_.selecting()) {
    return;
  }
  rebuildPending();
  editors_.dragTo(location);
}

void ViewPanel::mouseUp(Point) {
  editors_.release();
  if (pressed_) {
    const std::string identity = std::move(*pressed_);
    pressed_.reset();
    if (states_.find(identity) != nullptr) {  // the button may be gone after its action
      states_.at(identity).pressed = false;
      restyle();
    }
  }
  // The exchange comes first so that the flag is cleared even when the owner gave no callback.
  if (std::exchange(pressedDragArea_, false) && options_.makeKeyOnDragAreaRelease) {
    options_.makeKeyOnDragAreaRelease();
  }
}

void ViewPanel::pointerMoved(std::optional<Point> location) {
  rebuildPending();
  if (hover_.moved(placed_, location, states_)) {
    restyle();
  }
}

bool ViewPanel::keyDown(const KeyEvent& event) {
  rebuildPending();
  return editors_.keyDown(event);
}

bool ViewPanel::scrollWheel(Point location, double steps) {
  rebuildPending();
  const std::optional<WheelTarget> target = scrollByWheel(placed_, location, steps);
  if (!target) {
    return false;
  }
  // The offset reaches the scroll view through applyTo(), which restyle() runs, and outlives
  // rebuilds that keep this identity.
  states_.at(target->identity).scrollOffset = target->offset;
  restyle();
  return true;
}

void ViewPanel::keyStatusChanged(bool isKey) {
  if (inKeyWindow_ == isKey) {
    return;
  }
  inKeyWindow_ = isKey;
  restyle();
}

std::vector<PanelAccessibilityNode> ViewPanel::accessibilityNodes() {
  rebuildPending();
  const std::optional<std::string> shownFocus = inKeyWindow_ ? editors_.focused() : std::nullopt;
  return accessibilityProjection(placed_, shownFocus);
}

}  // namespace zorvat
