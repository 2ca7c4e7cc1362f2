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

// The overlay indicator's knob: thin, rounded, inset from the trailing edge and the ends, narrow
// enough to stay within the inset of a control at that edge (a step's chip); never shorter than a
// fingertip's worth, so a very long content still shows one that can be seen.
inline constexpr double kIndicatorThickness = 4;
inline constexpr double kIndicatorInset = 1;
inline constexpr double kIndicatorMinLength = 18;
// What the indicator takes of the trailing edge: a text beside it is inset by as much, so it never
// covers a letter.
inline constexpr double kScrollIndicatorWidth = kIndicatorThickness + kIndicatorInset;

// A scroll view that shows its indicator whenever its content overflows, as the platform's does.
View ScrollView(View content);

// Content of a scroll view inset at its trailing edge by the indicator's width: its text never
// runs under the indicator.
inline View clearOfScrollIndicator(View content) {
  return std::move(content).padding({0, 0, 0, kScrollIndicatorWidth});
}

// Where the indicator's knob of a scroll view at `frame` showing `content` (its placed frame,
// moved up by the offset) is drawn: as long as the visible fraction of the track, as far along it
// as the content is scrolled. None when the content fits.
std::optional<Rect> scrollIndicatorKnob(const Rect& frame, const Rect& content);

struct WheelTarget {
  std::string identity;  // of the innermost scroll view under the point
  double offset = 0;     // its offset after the wheel moved it, in range
};

// The innermost scroll view of `root` under `location` and its offset after `steps` wheel steps
// (positive: the content moves up); none when no scroll view is there.
std::optional<WheelTarget> scrollByWheel(const PlacedView& root, Point location, double steps);

}  // namespace zorvat
