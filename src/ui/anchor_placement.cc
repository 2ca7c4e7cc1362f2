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
  Rect visibleFrame;     // standardized, within the frame: without the menu bar and the Dock
  double referenceMaxY;  // the main screen's top, which the anchor's y counts down from
};

// One axis of the screen: the visible span where the panel fits in it with both margins, so the
// Dock and the menu bar, which float above every panel, cover none of it; the full span where it
// does not.
struct Span {
  double low;
  double high;
};
Span spanFor(double extent, Span visible, Span full) {
  return extent <= visible.high - visible.low - 2 * AnchorPlacement::margin ? visible : full;
}

// The rectangle a panel of `size` is kept inside on that screen, each axis on its own.
Rect placementArea(const AnchorScreen& screen, Size size) {
  const Rect& f = screen.frame;
  const Rect& v = screen.visibleFrame;
  const Span x = spanFor(size.width, {v.x, v.x + v.width}, {f.x, f.x + f.width});
  const Span y = spanFor(size.height, {v.y, v.y + v.height}, {f.y, f.y + f.height});
  return {x.low, y.low, x.high - x.low, y.high - y.low};
}

// The visible frame as the part of it that lies on the frame: a screen that reports none, or one
// outside its frame, leaves nothing visible, and every panel is kept inside the full frame.
Rect visiblePart(const Rect& frame, const Rect& visible) {
  const Rect v = standardizedRect(visible);
  const double minX = std::max(frame.x, v.x);
  const double minY = std::max(frame.y, v.y);
  const double maxX = std::min(frame.x + frame.width, v.x + v.width);
  const double maxY = std::min(frame.y + frame.height, v.y + v.height);
  return {minX, minY, std::max(0.0, maxX - minX), std::max(0.0, maxY - minY)};
}

std::optional<AnchorScreen> screenOfAnchor(ScreensPort& screens, Point anchor) {
  const std::optional<Screen> main = screens.mainScreen();
  double referenceMaxY = 0;  // without a main screen the anchor's y counts down from the origin
  if (main) {
    const Rect mainFrame = standardizedRect(main->frame);
    referenceMaxY = mainFrame.y + mainFrame.height;
  }
  const std::optional<Screen> screen = screenHolding(screens, {anchor.x, referenceMaxY - anchor.y});
  if (!screen) return std::nullopt;
  const Rect frame = standardizedRect(screen->frame);
  return AnchorScreen{frame, visiblePart(frame, screen->visibleFrame), referenceMaxY};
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
  const Point origin = upperRightOrigin(anchor, placementArea(*screen, size), size, screen->referenceMaxY);
  return Rect{origin.x, origin.y, size.width, size.height};
}

std::optional<Rect> AnchorPlacement::resizedFrameOnScreens(ScreensPort& screens, Point anchor, Point origin,
                                                           Size size) {
  const std::optional<AnchorScreen> screen = screenOfAnchor(screens, anchor);
  if (!screen) return std::nullopt;
  const Rect area = placementArea(*screen, size);
  const Rect inPlace{origin.x, origin.y, size.width, size.height};
  if (withinMargins(inPlace, area)) return inPlace;
  const Point placed = upperRightOrigin(anchor, area, size, screen->referenceMaxY);
  return Rect{placed.x, placed.y, size.width, size.height};
}

}  // namespace zorvat
