#pragma once
// What a panel shows: the content interface the view toolkit implements and a panel host (the
// desktop) drives. The host lays the content out at the panel's size, draws it when it needs
// pixels, and hands it the user's clicks, pointer moves, scroll wheel and keys; the content answers
// from its own view tree. Points inside the content are measured from its top-left corner, y
// growing downward. Main loop only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/key_event.h"
#include "platform/pixel_image.h"

namespace zorvat {

// What a left mouse down on the content asks of the panel that hosts it.
enum class PanelMouseDownResponse {
  kNone,        // nothing there takes the mouse: a panel movable by its background starts a drag
  kHandled,     // a control took it; the panel stays as it is
  kMakeKey,     // a text editor took it: the panel becomes the key window, the helper stays inactive
  kDragWindow,  // a drag area took it: the user drags the panel
};

// What rides on the platform's mouse-down event besides its place.
struct MouseDownDetails {
  int clickCount = 1;       // 2 for the second press of a double click, and so on
  std::uint64_t flags = 0;  // modifier flags held (EventFlag): Shift extends a text selection
};

// One element of the content's accessibility tree, with the attributes the platform gives the
// helper's own elements (AXRole, AXDescription, AXIdentifier, AXValue, AXHelp, AXEnabled, AXFocused).
struct PanelAccessibilityNode {
  std::string role;                  // "AXButton", "AXStaticText", "AXTextArea", "AXGroup", ...
  std::string label;                 // the accessibility label; empty for none
  std::string identifier;            // empty for none
  std::optional<std::string> value;  // the text of a text element or editor
  std::string help;                  // the tooltip; empty for none
  std::string symbol;                // the name of the system symbol an image shows; empty for none
  Rect frame;                        // in the content, from its top-left corner
  bool enabled = true;
  bool focused = false;  // the editor that takes typing while the panel is key
  std::vector<PanelAccessibilityNode> children;
  bool operator==(const PanelAccessibilityNode&) const = default;
};

class PanelContent {
 public:
  virtual ~PanelContent() = default;

  // The size the content takes when laid out on its own, in points.
  virtual Size fittingSize() = 0;
  // Lays the content out in the panel's content area, in points; the host calls it on every resize.
  virtual void setSize(Size size) = 0;
  // Draws the content at its current size, scale pixels per point (the screen's backing scale).
  virtual PixelImage render(double scale) = 0;
  // The user pressed the left button at a point of the content; the release follows, where it began
  // unless the pointer was dragged meanwhile.
  virtual PanelMouseDownResponse mouseDown(Point location, const MouseDownDetails& details = {}) = 0;
  // The pointer moved with the left button down after a mouse down that did not drag the panel.
  virtual void mouseDragged(Point location) = 0;
  // The left button went up again after a mouse down that did not drag the panel; the control it
  // pressed stops looking pressed.
  virtual void mouseUp(Point location) = 0;
  // The pointer moved to a point of the content; none when it left the content or the panel stopped taking the mouse.
  virtual void pointerMoved(std::optional<Point> location) = 0;
  // The scroll wheel turned `steps` line steps with the pointer at a point of the content
  // (positive: the content moves up, showing what lies below); true when a scroll view there took it.
  virtual bool scrollWheel(Point location, double steps) = 0;
  // A key down for the content while its panel is key (after the key monitors); true when its focused editor took it.
  virtual bool keyDown(const KeyEvent& event) = 0;
  // The content's accessibility tree, top-level elements first.
  virtual std::vector<PanelAccessibilityNode> accessibilityNodes() = 0;
  // Its panel became the key window (true) or stopped being it (false); the host tells it when the
  // content is set too. A focused editor shows its caret and focus ring, and reports itself
  // focused, only while its panel is key, as the platform's text views do.
  virtual void keyStatusChanged(bool isKey) { (void)isKey; }
};

}  // namespace zorvat
