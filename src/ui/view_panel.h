#pragma once
// A panel's content made of a view tree: the PanelContent a panel host drives, over a body that
// builds the tree from the panel's state. The tree is built again when the state says it changed
// (invalidate(): once per turn of the main loop however often it is called) and restyled when a
// view's kept state changes (hover, focus); it is drawn only when the host asks for a picture, so
// a pointer tick or a state change costs layout at most.
//
// Each build reads the appearance from the display settings once and hands it to the body, and a
// change of the settings builds the tree again (as invalidate() does); the tree is drawn in the
// appearance it was built for, so the colours the body chose and the ones the drawing resolves
// (unstyled text, the accent) always belong to one appearance.
//
// An input or a read that arrives while a rebuild is pending builds the tree first, as the platform
// updates its views before it dispatches the next event: a click always meets the controls of the
// current state.
//
// Clicks go to the topmost view that takes them (hit_test.h): a button runs its action on the
// press, not on the release (the release only ends its pressed look), a disabled
// one swallows the click, an editor takes the focus and asks for the panel to become key, a drag
// area drags the panel, and a click on nothing lets the host decide (a panel movable by its
// background drags); an owner may ask that any click but a drag make its panel key instead
// (ViewPanelOptions). Presses on an editor, drags, releases and keys are handed to the editors'
// controller (text_editor_controller.h), which owns the focus, caret, selection and key handling.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/display_preferences.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/panel_content.h"
#include "platform/scoped_observer.h"
#include "ui/color.h"
#include "ui/font_library.h"
#include "ui/hover_tracker.h"
#include "ui/observable.h"
#include "ui/placed_view.h"
#include "ui/text_editor_controller.h"
#include "ui/text_measurer.h"
#include "ui/view.h"
#include "ui/view_states.h"

namespace zorvat {

struct ViewPanelOptions {
  Color background = Color::clear();
  EditorPasteboard pasteboard;
  // The drawing changed: the owner tells its panel (Panel::setNeedsDisplay).
  std::function<void()> needsDisplay;
  // A click anywhere in the panel makes it key, whatever it lands on (a press on a drag area still
  // drags): the panel's keys then reach its controller's key monitors, the helper staying inactive.
  bool clickMakesKey = false;
  // A press on a drag area that comes up without a drag was a click into the panel too: this makes
  // the owner's panel key when the button comes up. None: the release changes nothing.
  std::function<void()> makeKeyOnDragAreaRelease;
  // Draws over the laid-out tree, at drawing time, what moves too often to build the tree again
  // for (a level meter's bars); the picture is `scale` pixels per point.
  std::function<void(PixelImage& image, double scale, const PlacedView& placed, Appearance appearance)> drawOver;
};

class ViewPanel final : public PanelContent {
 public:
  // Builds the tree for the appearance the display settings ask for now.
  using Body = std::function<View(Appearance appearance)>;

  ViewPanel(Body body, MainLoop& loop, TextMeasurer& measurer, FontLibrary& fonts, DisplayPreferencesPort& display,
            ViewPanelOptions options = {});
  ~ViewPanel() override;
  ViewPanel(const ViewPanel&) = delete;
  ViewPanel& operator=(const ViewPanel&) = delete;

  // The state behind the body changed: the tree is built again on the next turn of the main loop,
  // once for every call made before then.
  void invalidate();
  // Builds the tree again now.
  void rebuild();
  // Invalidates the tree whenever `state` changes, for as long as this panel lives.
  void follow(Observable& state);

  Size fittingSize() override;
  void setSize(Size size) override;
  PixelImage render(double scale) override;
  PanelMouseDownResponse mouseDown(Point location, const MouseDownDetails& details = {}) override;
  void mouseDragged(Point location) override;
  void mouseUp(Point location) override;
  void pointerMoved(std::optional<Point> location) override;
  // Scrolls the innermost scroll view under `location` by the wheel's steps, never past its ends.
  bool scrollWheel(Point location, double steps) override;
  bool keyDown(const KeyEvent& event) override;
  std::vector<PanelAccessibilityNode> accessibilityNodes() override;
  // Until its host says otherwise, the content draws as in the key window (a picture of the panel
  // in use); outside it, the focused editor keeps the focus but does not show or report it.
  void keyStatusChanged(bool isKey) override;
  bool inKeyWindow() const { return inKeyWindow_; }
  // The editors of the tree: their focus, caret, selection and keys.
  TextEditorController& editors() { return editors_; }
  const TextEditorController& editors() const { return editors_; }

  // What tests and probes read.
  const View& tree() const { return tree_; }
  const PlacedView& placed() const { return placed_; }
  const ViewStates& states() const { return states_; }
  // The appearance the tree was last built, and is drawn, for.
  Appearance appearance() const { return appearance_; }
  int buildCount() const { return buildCount_; }
  int renderCount() const { return renderCount_; }

 private:
  // Builds the tree now if a rebuild is pending.
  void rebuildPending();
  // What the view under the pointer makes of a press, before the options have their say.
  PanelMouseDownResponse press(Point location, const MouseDownDetails& details);
  void restyle();
  void layout();
  void layoutOnce();
  void changed();

  Body body_;
  TextMeasurer& measurer_;
  FontLibrary& fonts_;
  DisplayPreferencesPort& display_;
  ViewPanelOptions options_;
  Appearance appearance_ = Appearance::light;
  View tree_;
  PlacedView placed_;
  std::optional<Size> size_;
  ViewStates states_;
  HoverTracker hover_;
  HitPath hit_;
  TextEditorController editors_;
  std::optional<std::string> pressed_;  // the button the mouse went down on, until it goes up
  bool pressedDragArea_ = false;        // the last press was on a drag area and has not come up
  bool inKeyWindow_ = true;             // the panel is the key window, as far as its host has said
  std::vector<Subscription> followed_;
  int buildCount_ = 0;
  int renderCount_ = 0;
  OwnedTasks tasks_;  // the posted rebuild
  OwnedTasks::Once rebuildOnce_{tasks_, [this] { rebuild(); }};
  // A change of the display settings builds the tree again, in the appearance they now ask for.
  DisplayPreferencesObserver displayObserver_;
};

}  // namespace zorvat
