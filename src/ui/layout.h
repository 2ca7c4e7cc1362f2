#pragma once
// Measures and places a view tree as a declarative stack layout does:
// - a stack offers its space to the least flexible child first, each child its share of what is
//   left, so spacers and flexible frames take what the others leave;
// - a flexible frame clamps what it offers and its own size between its minimum and maximum;
// - a fixed size offers no size on its axes, so the child keeps its ideal size and refuses
//   compression;
// - a text wraps to the width it is offered and, with a line limit or too little height, is cut
//   with an ellipsis; a symbol is a square at its font size; a shape takes what it is offered.

#include "ui/layout_geometry.h"
#include "ui/placed_view.h"
#include "ui/text_measurer.h"
#include "ui/view.h"

namespace zorvat {

// The size `view` takes when offered `proposal`.
Size measureView(const View& view, ProposedSize proposal, TextMeasurer& measurer);

// Lays `root` out in the size it takes when offered `proposal`, its top-leading corner at the
// origin.
PlacedView layoutView(const View& root, ProposedSize proposal, TextMeasurer& measurer);
// The placement points into the tree, which must outlive it: a temporary tree is refused.
PlacedView layoutView(View&& root, ProposedSize proposal, TextMeasurer& measurer) = delete;

}  // namespace zorvat
