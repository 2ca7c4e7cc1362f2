#pragma once
// Displays and the pointer, in global points with the origin at the bottom-left corner of the first
// screen and y growing upwards.

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/rect_geometry.h"

namespace zorvat {

struct Screen {
  Rect frame;                 // the whole display
  Rect visibleFrame;          // without the menu bar and the dock
  double backingScale = 1.0;  // pixels per point
  bool operator==(const Screen&) const = default;
};

class ScreensPort {
 public:
  virtual ~ScreensPort() = default;
  // Every display; the first holds the menu bar and the origin of the global space.
  virtual std::vector<Screen> screens() = 0;
  // The display with the key window (else the menu bar's); none when no display is attached.
  virtual std::optional<Screen> mainScreen() = 0;
  // Where the pointer is now.
  virtual Point pointerLocation() = 0;
};

// The screen whose frame holds the point, else the main screen, else the first; none without
// screens.
inline std::optional<Screen> screenHolding(ScreensPort& screens, Point point) {
  const std::vector<Screen> all = screens.screens();
  const auto holding = std::find_if(all.begin(), all.end(),
                                    [&](const Screen& screen) { return rectContainsPoint(screen.frame, point); });
  if (holding != all.end()) return *holding;
  if (std::optional<Screen> main = screens.mainScreen()) return main;
  if (!all.empty()) return all.front();
  return std::nullopt;
}

}  // namespace zorvat
