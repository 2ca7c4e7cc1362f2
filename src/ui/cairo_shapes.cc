/*
 * Translates the view layer's shapes, paints, stroke styles and symbols into cairo calls. The
 * trace functions only append to the current path and setPaint and applyStrokeStyle only change
 * the context's state, so filling or stroking is left to the caller. drawSymbol is the exception:
 * it paints a whole symbol itself, tracing its parts through tracePath, and puts the graphics
 * state back afterwards.
 */
#include "ui/cairo_shapes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/system_colors.h"

namespace zorvat {

namespace {

void traceRoundedRectangle(cairo_t* cairo, const Rect& r, double radius) {
  // Limits the radius to half the shorter side, beyond which the corner arcs would overlap: a 100
  // by 20 rectangle asked for radius 30 gets 10, the same outline as a capsule.
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  if (radius <= 0) {
    cairo_rectangle(cairo, r.x, r.y, r.width, r.height);
    return;
  }
  constexpr double kQuarter = std::numbers::pi / 2;
  // Without a new sub-path the first arc would be joined by a line to whatever point the path
  // ended at. The straight edges come from cairo itself, which links each arc's start to the end
  // of the one before.
  cairo_new_sub_path(cairo);
  cairo_arc(cairo, r.x + r.width - radius, r.y + radius, radius, -kQuarter, 0);
  cairo_arc(cairo, r.x + r.width - radius, r.y + r.height - radius, radius, 0, kQuarter);
  cairo_arc(cairo, r.x + radius, r.y + r.height - radius, radius, kQuarter, 2 * kQuarter);
  cairo_arc(cairo, r.x + radius, r.y + radius, radius, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cairo);
}

cairo_line_cap_t cairoCap(LineCap cap) {
  switch (cap) {
    case LineCap::butt:
      return CAIRO_LINE_CAP_BUTT;
    case LineCap::round:
      return CAIRO_LINE_CAP_ROUND;
    case LineCap::square:
      return CAIRO_LINE_CAP_SQUARE;
  }
  // Reached only by a value outside the enumerators.
  return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairoJoin(LineJoin join) {
  switch (join) {
    case LineJoin::miter:
      return CAIRO_LINE_JOIN_MITER;
    case LineJoin::round:
      return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::bevel:
      return CAIRO_LINE_JOIN_BEVEL;
  }
  return CAIRO_LINE_JOIN_MITER;
}

}  // namespace

void traceShape(cairo_t* cairo, const Shape& shape, const Rect& frame) {
  switch (shape.kind) {
    case Shape::Kind::rectangle:
      cairo_rectangle(cairo, frame.x, frame.y, frame.width, frame.height);
      return;
    case Shape::Kind::roundedRectangle:
      traceRoundedRectangle(cairo, frame, shape.cornerRadius);
      return;
    case Shape::Kind::capsule:
      traceRoundedRectangle(cairo, frame, std::min(frame.width, frame.height) / 2);
      return;
    case Shape::Kind::circle:
      cairo_new_sub_path(cairo);
      cairo_arc(cairo, frame.x + frame.width / 2, frame.y + frame.height / 2, std::min(frame.width, frame.height) / 2,
                0, 2 * std::numbers::pi);
      cairo_close_path(cairo);
      return;
    case Shape::Kind::path:
      tracePath(cairo, shape.path, frame);
      return;
  }
}

void tracePath(cairo_t* cairo, const Path& path, const Rect& frame) {
  // Written as a negation so that a NaN box is turned away along with zero and negative ones,
  // before the division below.
  if (!(path.viewBox > 0)) {
    return;
  }
  // One scale for both axes keeps the proportions, and the offsets centre the box along the longer
  // side: a 64-unit box in a 100 by 40 frame gets s = 0.625 and is drawn 40 wide, starting 30 from
  // the left. The points are scaled rather than the cairo matrix, so line widths stay in the
  // caller's units.
  const double s = std::min(frame.width, frame.height) / path.viewBox;
  const double ox = frame.x + (frame.width - path.viewBox * s) / 2;
  const double oy = frame.y + (frame.height - path.viewBox * s) / 2;
  const auto x = [&](const Point& p) { return p.x * s + ox; };
  const auto y = [&](const Point& p) { return p.y * s + oy; };
  for (const PathCommand& c : path.commands) {
    switch (c.kind) {
      case PathCommand::Kind::moveTo:
        cairo_move_to(cairo, x(c.point), y(c.point));
        break;
      case PathCommand::Kind::lineTo:
        cairo_line_to(cairo, x(c.point), y(c.point));
        break;
      case PathCommand::Kind::curveTo:
        cairo_curve_to(cairo, x(c.control1), y(c.control1), x(c.control2), y(c.control2), x(c.point), y(c.point));
        break;
      case PathCommand::Kind::close:
        cairo_close_path(cairo);
        break;
    }
  }
}

void setPaint(cairo_t* cairo, const Paint& paint, const Rect& frame, Appearance appearance) {
  const auto setColor = [cairo](const Color& color) {
    cairo_set_source_rgba(cairo, color.red, color.green, color.blue, color.alpha);
  };
  if (const auto* color = std::get_if<Color>(&paint)) {
    setColor(*color);
    return;
  }
  if (const auto* accent = std::get_if<AccentColor>(&paint)) {
    setColor(systemColors(appearance).controlAccent.opacity(accent->opacity));
    return;
  }
  if (std::holds_alternative<SelectedTextBackgroundColor>(paint)) {
    setColor(systemColors(appearance).selectedTextBackground);
    return;
  }
  // The last alternative is taken without a test: std::get throws if the paint holds anything
  // else, so a new kind of paint needs its own branch above. The gradient's ends are fractions of
  // the frame, with (0, 0) its origin and (1, 1) the opposite corner.
  const auto& gradient = std::get<LinearGradient>(paint);
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(frame.x + gradient.start.x * frame.width, frame.y + gradient.start.y * frame.height,
                                  frame.x + gradient.end.x * frame.width, frame.y + gradient.end.y * frame.height);
  const Color& a = gradient.from;
  const Color& b = gradient.to;
  cairo_pattern_add_color_stop_rgba(pattern, 0, a.red, a.green, a.blue, a.alpha);
  cairo_pattern_add_color_stop_rgba(pattern, 1, b.red, b.green, b.blue, b.alpha);
  cairo_set_source(cairo, pattern);
  // The context holds its own reference to the pattern since cairo_set_source; this gives up the
  // one from its creation, which would otherwise leak.
  cairo_pattern_destroy(pattern);
}

void applyStrokeStyle(cairo_t* cairo, const StrokeStyle& style) {
  cairo_set_line_width(cairo, std::max(0.0, style.lineWidth));
  cairo_set_line_cap(cairo, cairoCap(style.cap));
  cairo_set_line_join(cairo, cairoJoin(style.join));
  cairo_set_miter_limit(cairo, style.miterLimit);
}

void drawSymbol(cairo_t* cairo, Symbol symbol, const Rect& frame, const Color& color, double lineWidth) {
  const std::vector<SymbolPart>& parts = symbolParts(symbol);
  const auto knocksOut = [](const SymbolPart& part) {
    return part.style == SymbolPart::Style::knockOutStroke || part.style == SymbolPart::Style::knockOutFill;
  };
  // Knocking out erases what is already on the target. Such a symbol is therefore drawn into a
  // group of its own, where it can erase only its own earlier parts and not the background, and
  // the order of the parts decides what is cut.
  const bool grouped = std::any_of(parts.begin(), parts.end(), knocksOut);
  cairo_save(cairo);
  if (grouped) {
    // A symbol draws inside its box: the group it knocks out of need be no larger.
    cairo_rectangle(cairo, frame.x, frame.y, frame.width, frame.height);
    // The clip has to precede the push, because cairo sizes the group's surface by the clip in
    // force at that time.
    cairo_clip(cairo);
    cairo_push_group(cairo);
  }
  cairo_set_line_width(cairo, lineWidth);
  cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
  for (const SymbolPart& part : parts) {
    cairo_set_operator(cairo, knocksOut(part) ? CAIRO_OPERATOR_DEST_OUT : CAIRO_OPERATOR_OVER);
    // DEST_OUT uses the source's alpha and ignores its colour. Opaque black cuts all the way
    // through, where a translucent symbol colour would leave part of the ink behind.
    const Color paint = knocksOut(part) ? Color::black() : color;
    cairo_set_source_rgba(cairo, paint.red, paint.green, paint.blue, paint.alpha);
    tracePath(cairo, part.path, frame);
    const bool stroked = part.style == SymbolPart::Style::stroke || part.style == SymbolPart::Style::knockOutStroke;
    stroked ? cairo_stroke(cairo) : cairo_fill(cairo);
  }
  if (grouped) {
    cairo_pop_group_to_source(cairo);
    // Popping the group brings back the state from before the push, including the caller's
    // operator, so OVER has to be set again for the finished group to be laid on the background.
    cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
    cairo_paint(cairo);
  }
  // Undoes the clip, pen and operator set above. The current path is not part of the saved state,
  // so a path the caller had begun does not survive this call.
  cairo_restore(cairo);
}

}  // namespace zorvat
