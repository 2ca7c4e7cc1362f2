#include "ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rect_geometry.h"
#include "ui/hit_test.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

// Appends the innermost scroll view at `location` to `path`, which ends at `node`.
bool findScroll(const PlacedView& node, Point location, std::vector<const PlacedView*>& path) {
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
  View scroll(ScrollNode{}, {std::move(content)});
  scroll.interaction.applyState = [](View& self, const NodeState& state) {
    self.content = ScrollNode{state.scrollOffset};
  };
  scroll.accessibility.role = "AXScrollArea";
  return scroll;
}

std::optional<WheelTarget> scrollByWheel(const PlacedView& root, Point location, double steps) {
  std::vector<const PlacedView*> path{&root};
  if (!findScroll(root, location, path) || !std::isfinite(steps)) {
    return std::nullopt;
  }
  const PlacedView& scroll = *path.back();
  const Rect& content = scroll.children.front().frame;
  const double shown = scroll.frame.y - content.y;
  const double overhang = std::max(0.0, content.height - scroll.frame.height);
  return WheelTarget{identityOf(path), std::clamp(shown + steps * kWheelStepPoints, 0.0, overhang)};
}

}  // namespace zorvat
