#include "ui/anchor_placement.h"

#include <algorithm>

#include "platform/rect_geometry.h"

namespace zorvat {

namespace {

// One axis: `a` the anchor, `extent` the panel's side, [low, high) the screen.
double place(double a, double extent, double low, double high) {
  constexpr double gap = AnchorPlacement::gap;
  constexpr double margin = AnchorPlacement::margin;
  double origin = a + gap;
  if (origin + extent > high - margin) {  // touching the limit exactly does not flip
    origin = a - gap - extent;
  }
  // Lower bound first: a panel larger than the screen keeps its far edge inside.
  return std::min(std::max(origin, low + margin), high - extent - margin);
}

struct AnchorScreen {
  Rect frame;            // standardized
  double referenceMaxY;  // the main screen's top, which the anchor's y counts down from
};

std::optional<AnchorScreen> screenOfAnchor(ScreensPort& screens, Point anchor) {
  const std::optional<Screen> main = screens.mainScreen();
  double referenceMaxY = 0;  // without a main screen the anchor's y counts down from the origin
  if (main) {
    const Rect mainFrame = standardizedRect(main->frame);
    referenceMaxY = mainFrame.y + mainFrame.height;
  }
  const std::optional<Screen> screen = screenHolding(screens, {anchor.x, referenceMaxY - anchor.y});
  if (!screen) return std::nullopt;
  return AnchorScreen{standardizedRect(screen->frame), referenceMaxY};
}

bool withinMargins(const Rect& frame, const Rect& screen) {
  constexpr double margin = AnchorPlacement::margin;
  return frame.x >= screen.x + margin && frame.x + frame.width <= screen.x + screen.width - margin &&
         frame.y >= screen.y + margin && frame.y + frame.height <= screen.y + screen.height - margin;
}

}  // namespace

Point AnchorPlacement::upperRightOrigin(Point anchor, const Rect& screenFrame, Size size, double referenceMaxY) {
  const double maxX = screenFrame.x + screenFrame.width;
  const double maxY = screenFrame.y + screenFrame.height;
  return {place(anchor.x, size.width, screenFrame.x, maxX),
          place(referenceMaxY - anchor.y, size.height, screenFrame.y, maxY)};
}

std::optional<Rect> AnchorPlacement::frameOnScreens(ScreensPort& screens, Point anchor, Size size) {
  const std::optional<AnchorScreen> screen = screenOfAnchor(screens, anchor);
  if (!screen) return std::nullopt;
  const Point origin = upperRightOrigin(anchor, screen->frame, size, screen->referenceMaxY);
  return Rect{origin.x, origin.y, size.width, size.height};
}

std::optional<Rect> AnchorPlacement::resizedFrameOnScreens(ScreensPort& screens, Point anchor, Point origin,
                                                           Size size) {
  const std::optional<AnchorScreen> screen = screenOfAnchor(screens, anchor);
  if (!screen) return std::nullopt;
  const Rect inPlace{origin.x, origin.y, size.width, size.height};
  if (withinMargins(inPlace, screen->frame)) return inPlace;
  const Point placed = upperRightOrigin(anchor, screen->frame, size, screen->referenceMaxY);
  return Rect{placed.x, placed.y, size.width, size.height};
}

}  // namespace zorvat
