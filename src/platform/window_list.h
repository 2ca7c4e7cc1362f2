#pragma once
// The window server's list of on-screen windows, front to back, desktop elements left out. Each
// entry is a raw dictionary as the window server gives it: a value may be missing or of another
// kind than expected, so a reader checks every value and passes a malformed entry over.

#include <string_view>
#include <vector>

#include "base/json.h"

namespace zorvat {

namespace WindowListKey {
inline constexpr std::string_view kNumber = "number";       // integer: the window server's number
inline constexpr std::string_view kOwnerPid = "owner_pid";  // integer: the owning process
inline constexpr std::string_view kLayer = "layer";         // integer: 0 for ordinary windows
inline constexpr std::string_view kName = "name";           // text: the window's title, when shared
// An object with the numbers "X", "Y", "Width" and "Height": points in global display
// coordinates with the origin at the top-left corner of the main display.
inline constexpr std::string_view kBounds = "bounds";
inline constexpr std::string_view kBoundsX = "X";
inline constexpr std::string_view kBoundsY = "Y";
inline constexpr std::string_view kBoundsWidth = "Width";
inline constexpr std::string_view kBoundsHeight = "Height";
}  // namespace WindowListKey

class WindowListPort {
 public:
  virtual ~WindowListPort() = default;
  // The on-screen windows, frontmost first; each entry a JSON object keyed by WindowListKey.
  // Thread-safe.
  virtual std::vector<Json> onScreenWindows() = 0;
};

}  // namespace zorvat
