#include "ui/anchor_placement.h"

#include <algorithm>

#include "platform/rect_geometry.h"

namespace zorvat {

namespace {

// One axis: `a` the anchor, `extent` the panel's side, [low, high) the screen.
double place(double a, double extent, double low, double high) {
  constexpr double gap = OverlayAnchorPlacement::gap;
  constexpr double margin = OverlayAnchorPlacement::margin;
  double origin = a + gap;
  if (origin + extent > high - margin) {  // touching the limit exactly does not flip
    origin = a - gap - extent;
  }
  // Lower bound first: a panel larger than the screen keeps its far edge inside.
  return std::min(std::max(origin, low + margin), high - extent - margin);
}

}  // namespace

Point OverlayAnchorPlacement::upperRightOrigin(Point anchor, const Rect& screenFrame, Size size, double referenceMaxY) {
  const double maxX = screenFrame.x + screenFrame.width;
  const double maxY = screenFrame.y + screenFrame.height;
  return {place(anchor.x, size.width, screenFrame.x, maxX),
          place(referenceMaxY - anchor.y, size.height, screenFrame.y, maxY)};
}

std::optional<Rect> OverlayAnchorPlacement::frameOnScreens(ScreensPort& screens, Point anchor, Size size) {
  const std::optional<Screen> main = screens.mainScreen();
  double referenceMaxY = 0;  // without a main screen the anchor's y counts down from the origin
  if (main) {
    const Rect mainFrame = standardizedRect(main->frame);
    referenceMaxY = mainFrame.y + mainFrame.height;
  }
  const std::optional<Screen> screen = screenHolding(screens, {anchor.x, referenceMaxY - anchor.y});
  if (!screen) return std::nullopt;
  const Point origin = upperRightOrigin(anchor, standardizedRect(screen->frame), size, referenceMaxY);
  return Rect{origin.x, origin.y, size.width, size.height};
}

}  // namespace zorvat
