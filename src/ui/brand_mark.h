#pragma once
// The product's mark: a hexagonal cell with four spokes to a central node, drawn in a 64-unit box
// at any size, in an ink that follows the appearance. It is decoration only: hidden from
// accessibility and never takes a click.

#include <array>

#include "platform/geometry.h"
#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

struct ZorvatMarkLine {
  Point start;
  Point end;
  bool operator==(const ZorvatMarkLine&) const = default;
};

// In view-box units, x to the right, y downward.
struct ZorvatProgressMarkGeometry {
  static constexpr double viewBox = 64;
  // A hexagon with a vertex at the top, clockwise.
  static constexpr std::array<Point, 6> cell{{{32, 9}, {52, 21}, {52, 43}, {32, 55}, {12, 43}, {12, 21}}};
  // From the top, upper-right, lower-right and lower-left vertices to the centre.
  static constexpr std::array<ZorvatMarkLine, 4> spokes{{
      {{32, 9}, {32, 32}},
      {{52, 21}, {32, 32}},
      {{52, 43}, {32, 32}},
      {{12, 43}, {32, 32}},
  }};
  static constexpr Point nodeCenter{32, 32};
};

// The ink of the mark in an appearance.
Color brandMarkInk(Appearance appearance);

// The mark drawn into a canvas of `width` by `height` points: the 64-unit box scaled to the
// smaller side and centred along the longer one.
View brandMarkCanvas(Appearance appearance, double width, double height);

// The mark as it sits in a panel: a `size` by `size` square.
View ZorvatProgressBrandMark(Appearance appearance, double size);

}  // namespace zorvat
