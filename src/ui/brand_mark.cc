/*
 * Builds the mark as a stack of vector layers from the constants in the header. The helpers turn
 * the geometry into paths in the 64-unit box, and brandMarkCanvas strokes or fills them in one ink
 * at different opacities. Later layers lie over earlier ones, so the order of the pushes matters.
 */
#include "ui/brand_mark.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zorvat {

namespace {

constexpr double kViewBox = ZorvatProgressMarkGeometry::viewBox;

Path cellPath() {
  Path path{.viewBox = kViewBox, .commands = {}};
  const auto& cell = ZorvatProgressMarkGeometry::cell;
  path.moveTo(cell[0].x, cell[0].y);
  for (std::size_t i = 1; i < cell.size(); ++i) {
    path.lineTo(cell[i].x, cell[i].y);
  }
  // Closing draws the sixth side, from the last vertex back to the first, and joins the corner
  // there instead of leaving two capped ends.
  return path.close();
}

Path spokePath(const ZorvatMarkLine& spoke) {
  Path path{.viewBox = kViewBox, .commands = {}};
  return path.moveTo(spoke.start.x, spoke.start.y).lineTo(spoke.end.x, spoke.end.y);
}

// A circle of `radius` units around `c`, as four cubic arcs.
Path circlePath(Point c, double radius) {
  constexpr double kArc = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): a quarter circle's handle
  const double k = radius * kArc;
  Path path{.viewBox = kViewBox, .commands = {}};
  path.moveTo(c.x + radius, c.y);
  path.curveTo(c.x + radius, c.y + k, c.x + k, c.y + radius, c.x, c.y + radius);
  path.curveTo(c.x - k, c.y + radius, c.x - radius, c.y + k, c.x - radius, c.y);
  path.curveTo(c.x - radius, c.y - k, c.x - k, c.y - radius, c.x, c.y - radius);
  path.curveTo(c.x + k, c.y - radius, c.x + radius, c.y - k, c.x + radius, c.y);
  return path.close();
}

}  // namespace

Color brandMarkInk(Appearance appearance) {
  return appearance == Appearance::dark ? Color::rgb(0.96, 0.96, 0.98) : Color::rgb(0.10, 0.11, 0.13);
}

View brandMarkCanvas(Appearance appearance, double width, double height) {
  const Color ink = brandMarkInk(appearance);
  const double s = std::min(width, height) / kViewBox;
  // The pen is scaled here from 2.4 box units and kept at one point or more: at size 64 it is 2.4,
  // at size 16 the 0.6 becomes 1.
  const StrokeStyle line{
      .lineWidth = std::max(2.4 * s, 1.0), .cap = LineCap::round, .join = LineJoin::round, .miterLimit = 10};
  std::vector<View> layers;
  layers.push_back(PathView(cellPath()).stroke(ink, line));
  for (const ZorvatMarkLine& spoke : ZorvatProgressMarkGeometry::spokes) {
    layers.push_back(PathView(spokePath(spoke)).stroke(ink.opacity(0.7), line));
  }
  // The faint disc and the solid node come last, so that they cover the point where the four
  // spokes meet.
  layers.push_back(PathView(circlePath(ZorvatProgressMarkGeometry::nodeCenter, 6.5)).fill(ink.opacity(0.18)));
  layers.push_back(PathView(circlePath(ZorvatProgressMarkGeometry::nodeCenter, 3.4)).fill(ink));
  return ZStack(Alignment::center(), std::move(layers))
      .frame(width, height)
      .allowsHitTesting(false)
      .accessibilityHidden();
}

View ZorvatProgressBrandMark(Appearance appearance, double size) { return brandMarkCanvas(appearance, size, size); }

}  // namespace zorvat
