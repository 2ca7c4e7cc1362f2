#pragma once
// The helper's own floating panels: borderless, non-activating windows that float above other
// applications without taking the focus from the front one, each showing one PanelContent
// (panel_content.h). Frames and pointer locations are in global points with the origin at the
// bottom-left corner of the first screen, y growing upwards (as screens.h); a panel has no border,
// so its frame is its content's rectangle. Key events carry mac virtual key codes and flags. Main
// loop only; monitors are called on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/key_event.h"
#include "platform/panel_content.h"

namespace zorvat {

// Window levels of the platform: higher levels float above lower ones.
namespace PanelLevel {
inline constexpr int kFloating = 3;
}  // namespace PanelLevel

struct PanelStyle {
  int level = PanelLevel::kFloating;
  bool hasShadow = false;
  bool canBecomeKey = false;         // may become the key window (a text editor in it takes typing)
  bool movableByBackground = false;  // a mouse down on nothing that takes it drags the panel
  bool ignoresMouse = false;         // clicks and hovers pass through to what lies below
};

// How a frame change is animated. The frame takes its target at once; the animation describes how
// the platform draws the way there and is never waited for.
struct PanelAnimation {
  enum class Curve { kLinear, kEaseIn, kEaseOut, kEaseInEaseOut, kSpring };
  double durationSeconds = 0;
  Curve curve = Curve::kEaseInEaseOut;
  bool operator==(const PanelAnimation&) const = default;
};

class Panel {
 public:
  virtual ~Panel() = default;  // orders the panel out and lets go of its content

  // The panel's frame.
  virtual Rect frame() = 0;
  // Moves and resizes the panel (its content is laid out at the new size), animated when asked.
  virtual void setFrame(Rect frame, std::optional<PanelAnimation> animation = std::nullopt) = 0;
  // The window level the panel floats at (PanelLevel).
  virtual int level() = 0;
  // Shows the panel in front of its level without activating the helper.
  virtual void orderFrontRegardless() = 0;
  // Hides the panel. A key panel hands the keyboard back to the helper panel that was key before it,
  // when that one is still shown and has not resigned key since (as the platform makes the window
  // below key); else the keyboard goes back to the front application's window.
  virtual void orderOut() = 0;
  // Whether the panel is on screen.
  virtual bool isVisible() = 0;
  // Makes the panel the key window, so keys reach it, without activating the helper; ignored unless
  // its style can become key.
  virtual void makeKey() = 0;
  // Gives up key status, and the claim to it that a key panel closing above would hand back; the
  // keyboard goes back to the front application's window.
  virtual void resignKey() = 0;
  // Whether the panel is the key window.
  virtual bool isKey() = 0;
  // Lets clicks and hovers pass through the panel (true) or takes them (false).
  virtual void setIgnoresMouse(bool ignores) = 0;
  // Whether clicks and hovers pass through the panel.
  virtual bool ignoresMouse() = 0;
  // Shows content in the panel, laid out at its size; nullptr removes it. Not owned: it must outlive
  // its time here.
  virtual void setContent(PanelContent* content) = 0;
  // The content's drawing changed; the platform draws it again before the panel is next seen.
  virtual void setNeedsDisplay() = 0;
};

class PanelHostPort {
 public:
  using MonitorId = std::uint64_t;  // never 0
  // Answers whether the key down is consumed (it goes no further) or passes on.
  enum class KeyDisposition { kPass, kConsume };
  using KeyDownMonitor = std::function<KeyDisposition(const KeyEvent& event)>;
  // The location of a left mouse down in another application.
  using MouseDownMonitor = std::function<void(Point location)>;

  virtual ~PanelHostPort() = default;

  // Creates a hidden panel at its content rectangle; the name identifies it to the platform's tools.
  virtual std::unique_ptr<Panel> createPanel(const std::string& name, Rect contentRect, PanelStyle style) = 0;
  // Sees every key down meant for the helper's key panel before its content, newest monitor first; the
  // first that consumes ends the chain. The event names the key panel (KeyEvent::window), so a
  // monitor lets keys for another panel pass.
  virtual MonitorId addLocalKeyDownMonitor(KeyDownMonitor monitor) = 0;
  // Sees every left mouse down meant for another application (never one on the helper's own panels).
  virtual MonitorId addGlobalLeftMouseDownMonitor(MouseDownMonitor monitor) = 0;
  // Removes a monitor; nothing reaches it after this returns. Unknown ids are ignored.
  virtual void removeMonitor(MonitorId monitor) = 0;

  // The helper application's accessibility tree as the platform exposes it to itself: an
  // "AXApplication" holding one "AXWindow" per visible panel, front to back (the panel's name as
  // its identifier, its frame in global points), each holding its content's elements (frames in
  // the content).
  virtual PanelAccessibilityNode applicationAccessibility() = 0;
};

}  // namespace zorvat
