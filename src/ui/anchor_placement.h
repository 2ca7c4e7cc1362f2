#pragma once
// Where a floating panel goes beside an anchor point: up and to the right of it, flipped to the
// other side on an axis where it would come within the margin of the screen's edge, and kept at
// least the margin inside the screen. On the screens of a desktop the screen is, on each axis, its
// visible frame where the panel fits in it, and its full frame only where it does not: the Dock
// and the menu bar float above panels, and a control under them cannot be clicked.

#include <optional>

#include "platform/geometry.h"
#include "platform/screens.h"

namespace zorvat {

struct AnchorPlacement {
  static constexpr double gap = 12;    // between the anchor and the panel's near corner, each axis
  static constexpr double margin = 8;  // between the panel and each edge of the screen

  // The panel's frame origin (its bottom-left corner) in the platform's bottom-left screen
  // coordinates. `anchor` is in top-left coordinates whose y counts down from `referenceMaxY`, the
  // main screen's top as the callers' anchors are defined, also when the anchor lies on another
  // screen; `screenFrame` is the full frame of the screen that holds the anchor.
  static Point upperRightOrigin(Point anchor, const Rect& screenFrame, Size size, double referenceMaxY);

  // The frame of a panel of `size` placed by its anchor (top-left coordinates below the main
  // screen's top) on the screen that holds the anchor, inside its visible frame on each axis where
  // the panel fits there; none when there is no screen at all.
  static std::optional<Rect> frameOnScreens(ScreensPort& screens, Point anchor, Size size);

  // The frame a panel placed by `anchor` takes when it changes to `size`: at its current `origin`
  // where all of it then lies inside the margins of the screen that holds the anchor (its visible
  // frame on each axis where the panel fits there), else placed
  // afresh by the anchor (a panel that grows up and to the right from its origin could otherwise
  // leave the screen); none when there is no screen at all.
  static std::optional<Rect> resizedFrameOnScreens(ScreensPort& screens, Point anchor, Point origin, Size size);
};

}  // namespace zorvat
