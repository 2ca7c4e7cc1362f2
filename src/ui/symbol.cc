/*
 * Describes symbols as filled, stroked and knocked-out parts in a 24-unit box, and translates
 * between symbols and names. Small path builders feed partsOf, whose results symbolParts keeps in
 * a table indexed by the enum's value, handing out references into it. The parts know nothing of
 * fonts; symbolSide and symbolLineWidth give the measures that go with one.
 */
#include "ui/symbol.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace zorvat {

namespace {

// The length of this list is also the size of the table in symbolParts, which is indexed by enum
// value. A symbol missing here would put the highest value past that table's end.
constexpr std::array<std::pair<Symbol, std::string_view>, 13> kNames{{
    {Symbol::xmark, "xmark"},
    {Symbol::xmarkCircleFill, "xmark.circle.fill"},
    {Symbol::arrowClockwise, "arrow.clockwise"},
    {Symbol::chevronUp, "chevron.up"},
    {Symbol::chevronDown, "chevron.down"},
    {Symbol::checkmarkCircleFill, "checkmark.circle.fill"},
    {Symbol::exclamationmarkCircleFill, "exclamationmark.circle.fill"},
    {Symbol::exclamationmarkTriangleFill, "exclamationmark.triangle.fill"},
    {Symbol::sparkles, "sparkles"},
    {Symbol::pencil, "pencil"},
    {Symbol::pin, "pin"},
    {Symbol::pinFill, "pin.fill"},
    {Symbol::textCursor, "text.cursor"},
}};

using Style = SymbolPart::Style;

Path box() { return Path{.viewBox = 24, .commands = {}}; }

// An arc of a circle as cubic curves of at most a quarter turn each; angles in degrees, growing
// clockwise on screen (y down). Starts a new subpath at the arc's first point.
Path& addArc(Path& path, double cx, double cy, double r, double fromDegrees, double toDegrees) {
  const double from = fromDegrees * std::numbers::pi / 180;
  const double to = toDegrees * std::numbers::pi / 180;
  // An arc of 320 degrees is 3.56 quarter turns, so it becomes 4 pieces of 80 degrees.
  const int pieces = static_cast<int>(std::ceil(std::abs(to - from) / (std::numbers::pi / 2)));
  const double step = (to - from) / pieces;
  // The control points lie on the tangents at k radii from the ends; a quarter turn gives about
  // 0.552. A negative step makes k negative, so arcs that run backwards work too.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  path.moveTo(cx + r * std::cos(from), cy + r * std::sin(from));
  for (int i = 0; i < pieces; ++i) {
    const double a = from + i * step;
    const double b = a + step;
    path.curveTo(cx + r * (std::cos(a) - k * std::sin(a)), cy + r * (std::sin(a) + k * std::cos(a)),
                 cx + r * (std::cos(b) + k * std::sin(b)), cy + r * (std::sin(b) - k * std::cos(b)),
                 cx + r * std::cos(b), cy + r * std::sin(b));
  }
  return path;
}

Path circle(double cx, double cy, double r) {
  Path path = box();
  // Closing joins the last point to the first, which rounding may leave a hair apart.
  addArc(path, cx, cy, r, 0, 360).close();
  return path;
}

Path polyline(std::initializer_list<Point> points, bool closed = false) {
  Path path = box();
  bool first = true;
  for (const Point& p : points) {
    // The first point opens the subpath and the others draw lines to it; an empty list leaves the
    // path empty.
    first ? path.moveTo(p.x, p.y) : path.lineTo(p.x, p.y);
    first = false;
  }
  if (closed) {
    path.close();
  }
  return path;
}

// A four-pointed star whose sides curve inwards, centred on (cx, cy) with arms of length r.
Path& addSparkle(Path& path, double cx, double cy, double r) {
  // Both control points of a side share one spot near the centre, which pulls the side inwards.
  // With arms of 8.5 that spot is 1.36 from the centre each way.
  const double k = r * 0.16;
  path.moveTo(cx, cy - r);
  path.curveTo(cx + k, cy - k, cx + k, cy - k, cx + r, cy);
  path.curveTo(cx + k, cy + k, cx + k, cy + k, cx, cy + r);
  path.curveTo(cx - k, cy + k, cx - k, cy + k, cx - r, cy);
  path.curveTo(cx - k, cy - k, cx - k, cy - k, cx, cy - r);
  return path.close();
}

// Shared by the outlined and the filled pin, so their bodies match.
Path pinBody() { return polyline({{9, 3}, {15, 3}, {14.5, 8}, {18, 12.5}, {6, 12.5}, {9.5, 8}}, true); }

// Parts are listed in drawing order: a knock-out must follow the fill it cuts into.
std::vector<SymbolPart> partsOf(Symbol symbol) {
  switch (symbol) {
    case Symbol::xmark:
      return {{Style::stroke, polyline({{6, 6}, {18, 18}})}, {Style::stroke, polyline({{18, 6}, {6, 18}})}};
    case Symbol::xmarkCircleFill:
      return {{Style::fill, circle(12, 12, 10)},
              {Style::knockOutStroke, polyline({{8.6, 8.6}, {15.4, 15.4}})},
              {Style::knockOutStroke, polyline({{15.4, 8.6}, {8.6, 15.4}})}};
    case Symbol::arrowClockwise: {
      Path arc = box();
      // Runs clockwise through 320 degrees and ends at the top, at (12, 5.5), beside the
      // arrowhead's tip at (13, 5.5). The gap left is 40 degrees.
      addArc(arc, 12, 13, 7.5, -50, 270);
      return {{Style::stroke, arc}, {Style::stroke, polyline({{9.8, 2.4}, {13, 5.5}, {9.8, 8.6}})}};
    }
    case Symbol::chevronUp:
      return {{Style::stroke, polyline({{5.5, 15.5}, {12, 9}, {18.5, 15.5}})}};
    case Symbol::chevronDown:
      return {{Style::stroke, polyline({{5.5, 8.5}, {12, 15}, {18.5, 8.5}})}};
    case Symbol::checkmarkCircleFill:
      return {{Style::fill, circle(12, 12, 10)},
              {Style::knockOutStroke, polyline({{7.4, 12.4}, {10.6, 15.6}, {16.6, 8.6}})}};
    case Symbol::exclamationmarkCircleFill:
      return {{Style::fill, circle(12, 12, 10)},
              {Style::knockOutStroke, polyline({{12, 6.8}, {12, 13}})},
              {Style::knockOutFill, circle(12, 16.9, 1.4)}};
    case Symbol::exclamationmarkTriangleFill:
      return {{Style::fill, polyline({{12, 2.5}, {22.5, 20.8}, {1.5, 20.8}}, true)},
              {Style::knockOutStroke, polyline({{12, 8.8}, {12, 14.2}})},
              {Style::knockOutFill, circle(12, 17.6, 1.3)}};
    case Symbol::sparkles: {
      Path stars = box();
      addSparkle(stars, 9.5, 13.5, 8.5);
      addSparkle(stars, 18.5, 5.5, 4);
      addSparkle(stars, 19, 17.5, 2.6);
      return {{Style::fill, stars}};
    }
    case Symbol::pencil:
      return {{Style::stroke, polyline({{4, 20}, {5, 15.8}, {15.8, 5}, {19, 8.2}, {8.2, 19}}, true)},
              {Style::stroke, polyline({{13.6, 7.2}, {16.8, 10.4}})}};
    case Symbol::pin:
      return {{Style::stroke, pinBody()}, {Style::stroke, polyline({{12, 12.5}, {12, 21.5}})}};
    case Symbol::pinFill:
      // The body is stroked as well as filled, so it comes out as large as the outlined pin, whose
      // line reaches half its width outside the path.
      return {
          {Style::fill, pinBody()}, {Style::stroke, pinBody()}, {Style::stroke, polyline({{12, 12.5}, {12, 21.5}})}};
    case Symbol::textCursor: {
      Path beam = box();
      // The first stroke runs from the upper left through the stem to the lower right; the next
      // two add the opposite ends, meeting the stem at (12, 6) and (12, 18).
      beam.moveTo(8.5, 3.5).curveTo(10.5, 3.5, 12, 4.4, 12, 6).lineTo(12, 18).curveTo(12, 19.6, 13.5, 20.5, 15.5, 20.5);
      beam.moveTo(15.5, 3.5).curveTo(13.5, 3.5, 12, 4.4, 12, 6);
      beam.moveTo(8.5, 20.5).curveTo(10.5, 20.5, 12, 19.6, 12, 18);
      return {{Style::stroke, beam}};
    }
  }
  return {};
}

}  // namespace

// The match is exact, including case; an unknown name gives nullopt.
std::optional<Symbol> symbolNamed(std::string_view name) {
  for (const auto& [symbol, symbolName] : kNames) {
    if (symbolName == name) {
      return symbol;
    }
  }
  return std::nullopt;
}

// The result points at a string literal, so it stays valid; a symbol not in the list gives an
// empty view.
std::string_view symbolName(Symbol symbol) {
  for (const auto& [each, name] : kNames) {
    if (each == symbol) {
      return name;
    }
  }
  return {};
}

const std::vector<SymbolPart>& symbolParts(Symbol symbol) {
  // Built once per symbol on first use; immutable afterwards.
  static const std::array<std::vector<SymbolPart>, kNames.size()> kParts = [] {
    std::array<std::vector<SymbolPart>, kNames.size()> parts;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      // The index itself is the symbol's value, so the order of kNames does not matter here.
      parts[i] = partsOf(static_cast<Symbol>(i));
    }
    return parts;
  }();
  return kParts[static_cast<std::size_t>(symbol)];
}

// A 13-point font gives a side of 15.6 points.
double symbolSide(double fontSize) { return fontSize * 1.2; }

// Widths are in units of the 24-unit box and grow with the symbol; the renderer turns them into
// points.
double symbolLineWidth(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      return 1.7;
    case FontWeight::medium:
      return 2.0;
    case FontWeight::semibold:
      return 2.3;
    case FontWeight::bold:
      return 2.7;
  }
  // A value outside the enum is drawn as regular.
  return 1.7;
}

}  // namespace zorvat
