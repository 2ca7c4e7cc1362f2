#include "shell/trigger_point.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zorvat {
namespace {

// Standardised first, so a frame with a negative size still holds the points it covers; the edges
// belong to the frame.
bool frameContains(const Rect& frame, Point p) {
  const double minX = std::min(frame.x, frame.x + frame.width);
  const double maxX = std::max(frame.x, frame.x + frame.width);
  const double minY = std::min(frame.y, frame.y + frame.height);
  const double maxY = std::max(frame.y, frame.y + frame.height);
  return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
}

}  // namespace

TriggerPoint triggerPoint(ScreensPort& screens, Point at) {
  TriggerPoint result;
  const std::vector<Screen> all = screens.screens();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (frameContains(all[i].frame, at)) {
      result.screenIndex = static_cast<std::int64_t>(i);
      break;
    }
  }
  const std::optional<Screen> main = screens.mainScreen();
  // Without a main screen its maximum y counts as 0.
  const double mainMaxY = main ? std::max(main->frame.y, main->frame.y + main->frame.height) : 0.0;
  result.flipped = Point{at.x, mainMaxY - at.y};
  return result;
}

}  // namespace zorvat
