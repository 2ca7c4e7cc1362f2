#pragma once
// The vocabulary of layout: sizes, proposals, insets and alignments, in points, origin top-left,
// y growing downwards.

#include <limits>
#include <optional>

#include "platform/geometry.h"

namespace zorvat {

// A maximum without bound: a frame of unbounded maximum width takes all the width it is offered.
inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// What a parent offers a child on each axis; none asks for the child's ideal size, infinity asks
// how far it can grow.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const ProposedSize&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;

  static constexpr EdgeInsets all(double inset) { return {inset, inset, inset, inset}; }
  static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
    return {vertical, horizontal, vertical, horizontal};
  }
  bool operator==(const EdgeInsets&) const = default;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
  static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
  bool operator==(const Alignment&) const = default;
};

// A point in a frame as fractions of its width and height (0, 0 the top-leading corner).
struct UnitPoint {
  double x = 0;
  double y = 0;
  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint topTrailing() { return {1, 0}; }
  static constexpr UnitPoint bottomLeading() { return {0, 1}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
  bool operator==(const UnitPoint&) const = default;
};

}  // namespace zorvat
