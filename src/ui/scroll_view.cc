/*
 * Builds scroll views and works out their offsets and knobs from placed frames. For a wheel,
 * findScroll records the path from the root to the innermost scroll view, and scrollByWheel
 * returns that path's identity with the new offset; applyState puts an offset from the view's
 * state back into the node.
 */
#include "ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/accessibility_names.h"
#include "platform/rect_geometry.h"
#include "ui/hit_test.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

// Appends the innermost scroll view at `location` to `path`, which ends at `node`.
bool findScroll(const PlacedView& node, Point location, std::vector<const PlacedView*>& path) {
  // Children may reach outside a plain view's frame, so a miss ends the search only at views that
  // clip.
  if (!rectContainsPointHalfOpen(node.frame, location) && (node.view->as<ScrollNode>() || node.view->as<ClipNode>())) {
    return false;
  }
  for (const PlacedView& child : node.children) {
    path.push_back(&child);
    if (findScroll(child, location, path)) {
      return true;
    }
    path.pop_back();
  }
  return node.view->as<ScrollNode>() != nullptr && rectContainsPointHalfOpen(node.frame, location);
}

}  // namespace

View ScrollView(View content) {
  View scroll(ScrollNode{.showsIndicators = true}, movedViews(std::move(content)));
  scroll.interaction.applyState = [](View& self, const NodeState& state) {
    self.content = ScrollNode{.offset = state.scrollOffset, .showsIndicators = true};
  };
  scroll.accessibility.role = AXRole::kScrollArea;
  return scroll;
}

std::optional<WheelTarget> scrollByWheel(const PlacedView& root, Point location, double steps) {
  std::vector<const PlacedView*> path{&root};
  if (!findScroll(root, location, path) || !std::isfinite(steps)) {
    return std::nullopt;
  }
  const PlacedView& scroll = *path.back();
  const Rect& content = scroll.children.front().frame;
  // The present offset is read from the frames: content starting 40 points above the view is
  // scrolled by 40. Three steps ask for 88, held to 60 if only 60 points overhang.
  const double shown = scroll.frame.y - content.y;
  const double overhang = std::max(0.0, content.height - scroll.frame.height);
  return WheelTarget{identityOf(path), std::clamp(shown + steps * kWheelStepPoints, 0.0, overhang)};
}

std::optional<Rect> scrollIndicatorKnob(const Rect& frame, const Rect& content) {
  // Layout rounding may leave a content a hair taller than a view that fits it.
  constexpr double kTolerance = 1e-6;
  const double overhang = content.height - frame.height;
  if (!(overhang > kTolerance) || !(frame.height > 0)) {
    return std::nullopt;
  }
  const double track = std::max(0.0, frame.height - 2 * kIndicatorInset);
  // A 100-point view has a 98-point track: content of 400 gives a knob of 24.5, content of 1000
  // would give 9.8 and gets 18. A shorter track limits even that.
  const double length = std::min(track, std::max(kIndicatorMinLength, track * frame.height / content.height));
  const double scrolled = std::clamp((frame.y - content.y) / overhang, 0.0, 1.0);
  return Rect{frame.x + frame.width - kIndicatorInset - kIndicatorThickness,
              frame.y + kIndicatorInset + (track - length) * scrolled, kIndicatorThickness, length};
}

}  // namespace zorvat
