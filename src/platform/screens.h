#pragma once
// Displays and the pointer, in global points with the origin at the bottom-left corner of the first
// screen and y growing upwards.

#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace zorvat {

struct Screen {
  Rect frame;          // the whole display
  Rect visibleFrame;   // without the menu bar and the dock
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

}  // namespace zorvat
