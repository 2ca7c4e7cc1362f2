#pragma once
// The result of layout: every view of a tree with its frame, in the root's coordinates (points,
// origin top-left). The renderer draws it; hit testing and the accessibility projection walk it.

#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "ui/view.h"

namespace zorvat {

struct PlacedView {
  const View* view = nullptr;  // the tree laid out must outlive its placement
  Rect frame;
  std::vector<PlacedView> children;  // in the order of view->children
  // Texts only: the most lines shown (0: no limit); lines wrap at the frame's width.
  int maxLines = 0;
};

}  // namespace zorvat
