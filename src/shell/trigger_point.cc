/*
 * Turns a global pointer position into the flipped point and screen index the host is told, and
 * wraps them in the head of a new request's event. The screens are read afresh on each call and
 * nothing is kept between calls.
 */
#include "shell/trigger_point.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/uuid.h"
#include "platform/rect_geometry.h"

namespace zorvat {

TriggerPoint triggerPoint(ScreensPort& screens, Point at) {
  TriggerPoint result;
  const std::vector<Screen> all = screens.screens();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (rectContainsPoint(all[i].frame, at)) {
      result.screenIndex = static_cast<std::int64_t>(i);
      break;
    }
  }
  const std::optional<Screen> main = screens.mainScreen();
  // Without a main screen its maximum y counts as 0.
  const double mainMaxY = main ? std::max(main->frame.y, main->frame.y + main->frame.height) : 0.0;
  // With a main screen at y 0 and 900 high, a pointer at y 100 becomes 800, and one at y 1000,
  // above that screen, becomes -100.
  result.flipped = Point{at.x, mainMaxY - at.y};
  return result;
}

OverlayEvent::TriggerHead triggerHead(ScreensPort& screens, Point at, Pid pid, std::string bundleId) {
  const TriggerPoint where = triggerPoint(screens, at);
  return {.requestId = uuidV4Upper(),
          .bundleId = std::move(bundleId),
          .pid = pid,
          .point = where.flipped,
          .screenId = where.screenIndex,
          .contextText = std::nullopt,
          .recipientName = std::nullopt};
}

}  // namespace zorvat
