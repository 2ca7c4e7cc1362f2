#pragma once
// Shapes a view can fill, stroke or clip to, and the paints and stroke styles that draw them.

#include <variant>
#include <vector>

#include "ui/color.h"
#include "ui/layout_geometry.h"

namespace zorvat {

// One step of a path, in the coordinates of its view box.
struct PathCommand {
  enum class Kind { moveTo, lineTo, curveTo, close };
  Kind kind = Kind::moveTo;
  Point point;     // the end point (moveTo, lineTo, curveTo)
  Point control1;  // curveTo only
  Point control2;  // curveTo only
  bool operator==(const PathCommand&) const = default;
};

// A path drawn in a square view box of `viewBox` units, scaled to the smaller side of its frame
// and centred along the longer one.
struct Path {
  double viewBox = 1;
  std::vector<PathCommand> commands;

  Path& moveTo(double x, double y);
  Path& lineTo(double x, double y);
  Path& curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  Path& close();
  bool operator==(const Path&) const = default;
};

struct Shape {
  enum class Kind { rectangle, roundedRectangle, capsule, circle, path };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;  // roundedRectangle
  Path path;                // path

  static Shape rectangle() { return {}; }
  static Shape roundedRectangle(double radius) { return {Kind::roundedRectangle, radius, {}}; }
  static Shape capsule() { return {Kind::capsule, 0, {}}; }
  static Shape circle() { return {Kind::circle, 0, {}}; }
  static Shape custom(Path path) { return {Kind::path, 0, std::move(path)}; }
  bool operator==(const Shape&) const = default;
};

// Two colours blended along the line from `start` to `end`, points of the shape's frame.
struct LinearGradient {
  Color from;
  Color to;
  UnitPoint start = UnitPoint::topLeading();
  UnitPoint end = UnitPoint::bottomTrailing();
  bool operator==(const LinearGradient&) const = default;
};

// The platform's accent colour at an opacity. It is resolved when the tree is drawn, for the
// appearance it is drawn in, as the platform resolves its dynamic system colours.
struct AccentColor {
  double opacity = 1;
  bool operator==(const AccentColor&) const = default;
};

// The platform's colour behind selected text, resolved when the tree is drawn as AccentColor is.
struct SelectedTextBackgroundColor {
  bool operator==(const SelectedTextBackgroundColor&) const = default;
};

using Paint = std::variant<Color, LinearGradient, AccentColor, SelectedTextBackgroundColor>;

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// A stroke centred on the shape's outline: half of the line inside, half outside.
struct StrokeStyle {
  double lineWidth = 1;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  double miterLimit = 10;
  bool operator==(const StrokeStyle&) const = default;
};

}  // namespace zorvat
