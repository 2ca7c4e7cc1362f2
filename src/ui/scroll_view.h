#pragma once
// Vertical scroll views (ScrollNode in view.h). The offset is the view's own state, kept by
// identity across rebuilds; a wheel moves it by whole steps and never past either end, and a
// content that shrinks is shown from an offset in range.

#include <optional>
#include <string>

#include "platform/geometry.h"
#include "ui/placed_view.h"
#include "ui/view.h"

namespace zorvat {

// Points a scroll view moves per wheel step.
inline constexpr double kWheelStepPoints = 16;

View ScrollView(View content);

struct WheelTarget {
  std::string identity;  // of the innermost scroll view under the point
  double offset = 0;     // its offset after the wheel moved it, in range
};

// The innermost scroll view of `root` under `location` and its offset after `steps` wheel steps
// (positive: the content moves up); none when no scroll view is there.
std::optional<WheelTarget> scrollByWheel(const PlacedView& root, Point location, double steps);

}  // namespace zorvat
