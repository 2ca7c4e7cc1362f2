#pragma once
// Follows the pointer over a laid-out tree: the views under it that watch the hover or take clicks
// (the topmost one and those around it) are hovered. Each view that the pointer enters or leaves
// hears it once through its onHover handler, and its kept state (view_states.h) says so.

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "ui/hit_test.h"
#include "ui/placed_view.h"
#include "ui/view_states.h"

namespace zorvat {

class HoverTracker {
 public:
  // The pointer moved to `location` of `root`, or left it (none). Answers whether any view's hover
  // changed.
  bool moved(const PlacedView& root, std::optional<Point> location, ViewStates& states);

  // The identities of the hovered views, outermost first.
  const std::vector<std::string>& hovered() const { return hovered_; }

 private:
  HitPath path_;
  std::vector<std::string> hovered_;
};

}  // namespace zorvat
