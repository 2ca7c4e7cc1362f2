#include "ui/anchor_placement.h"

#include <algorithm>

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

}  // namespace zorvat
