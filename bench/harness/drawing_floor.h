#pragma once
// The drawing floor of the panel benchmarks: the picture of one laid-out view tree drawn straight
// with Cairo and PangoCairo, as a programmer who knew where everything goes would draw it by hand.
// The positions, texts, fonts and paints are read once from the toolkit's layout (not timed);
// each frame then starts from a new image surface of the same pixel size and makes, shapes and
// drops a Pango layout for every text: no view tree, no layout engine and no cache of our own, only
// what Pango and Cairo keep themselves. The texts are shaped on the toolkit's own Pango context
// (its font map, font options and scale), so both draw from the same glyph caches, and the
// ratio of the toolkit's frame to the floor's is what the view tree, the layout and the toolkit's
// caches add to the pixels (below 1 where its kept Pango layouts save more than the rest costs).
//
// What a hand-drawn picture would do differently, the floor does so: opacity is folded into the
// colours instead of drawn through a group, and compositing groups are left out. Cairo has no
// blur, so a shadow is drawn as the toolkit draws one, with its blur routine (a pure pixel
// function): the content in a layer, the layer's alpha blurred, masked in the shadow's colour.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/pixel_image.h"
#include "ui/alpha_blur.h"
#include "ui/cairo_shapes.h"
#include "ui/font_library.h"
#include "ui/placed_view.h"
#include "ui/renderer.h"
#include "ui/symbol.h"
#include "ui/system_colors.h"

namespace zorvat::benchsupport {

class DrawingFloor {
 public:
  // Reads what the toolkit draws of `placed` at `options`; `fonts` lends its Pango context at that
  // scale and must outlive the floor.
  DrawingFloor(const PlacedView& placed, const RenderOptions& options, FontLibrary& fonts)
      : root_(placed.frame),
        scale_(options.scale),
        background_(options.background),
        appearance_(options.appearance),
        label_(systemColors(options.appearance).label),
        context_(PANGO_CONTEXT(g_object_ref(pango_layout_get_context(
            fonts.layout("", Font{}, std::nullopt, 0, HorizontalAlignment::leading, options.scale))))) {
    record(placed, 1, steps_);
  }
  ~DrawingFloor() { g_object_unref(context_); }
  DrawingFloor(const DrawingFloor&) = delete;
  DrawingFloor& operator=(const DrawingFloor&) = delete;

  // One frame: the picture drawn afresh, in Cairo's premultiplied ARGB32 as the toolkit's.
  PixelImage draw() const {
    PixelImage image;
    image.width = deviceSide(root_.width);
    image.height = deviceSide(root_.height);
    image.format = PixelFormat::cairoArgb32;
    image.stride = static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width));
    image.bytes.assign(image.stride * static_cast<std::size_t>(image.height), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bytes.data(), CAIRO_FORMAT_ARGB32, image.width,
                                                                   image.height, static_cast<int>(image.stride));
    cairo_t* cairo = cairo_create(surface);
    cairo_scale(cairo, scale_, scale_);
    cairo_translate(cairo, -root_.x, -root_.y);
    if (background_.alpha > 0) {
      setColor(cairo, background_);
      cairo_paint(cairo);
    }
    drawSteps(cairo, steps_);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return image;
  }

 private:
  struct TextStep {
    std::string text;
    Font font;
    Color color;
    int maxLines = 0;
    HorizontalAlignment alignment = HorizontalAlignment::leading;
  };
  struct SymbolStep {
    Symbol symbol;
    Color color;
    double lineWidth = 1;  // points
  };
  // One thing drawn in `frame`, in the toolkit's painting order, its paints faded by the groups
  // around it; a clip or a shadow holds the steps it applies to. Shapes, clips and shadows are the
  // toolkit's plain values.
  struct Step {
    std::variant<ShapeNode, TextStep, SymbolStep, ClipNode, ShadowNode> what;
    Rect frame;
    std::vector<Step> inside;
  };

  static Paint faded(const Paint& paint, double opacity) {
    if (const auto* color = std::get_if<Color>(&paint)) {
      return color->opacity(opacity);
    }
    if (const auto* accent = std::get_if<AccentColor>(&paint)) {
      return AccentColor{accent->opacity * opacity};
    }
    LinearGradient gradient = std::get<LinearGradient>(paint);
    gradient.from = gradient.from.opacity(opacity);
    gradient.to = gradient.to.opacity(opacity);
    return gradient;
  }

  // The steps of `node` and what it holds, colours taken down by the `opacity` of the groups
  // around it.
  void record(const PlacedView& node, double opacity, std::vector<Step>& into) const {
    const View& view = *node.view;
    const auto children = [&](double groupOpacity, std::vector<Step>& steps) {
      for (const PlacedView& child : node.children) {
        record(child, groupOpacity, steps);
      }
    };
    if (const auto* text = view.as<TextNode>()) {
      into.push_back({TextStep{text->text, text->font.value_or(Font{}), text->color.value_or(label_).opacity(opacity),
                               node.maxLines, text->lineAlignment},
                      node.frame,
                      {}});
    } else if (const auto* symbol = view.as<SymbolNode>()) {
      const double unit = std::min(node.frame.width, node.frame.height) / 24;
      into.push_back({SymbolStep{symbol->symbol, symbol->color.value_or(label_).opacity(opacity),
                                 symbolLineWidth(symbol->font.value_or(Font{}).weight) * unit},
                      node.frame,
                      {}});
    } else if (const auto* shape = view.as<ShapeNode>()) {
      ShapeNode step{shape->shape, std::nullopt, std::nullopt, shape->strokeStyle};
      if (shape->fill) step.fill = faded(*shape->fill, opacity);
      if (shape->stroke && shape->strokeStyle.lineWidth > 0) step.stroke = faded(*shape->stroke, opacity);
      into.push_back({step, node.frame, {}});
    } else if (const auto* divider = view.as<DividerNode>()) {
      const ShapeNode line{Shape::rectangle(), divider->color.opacity(opacity), std::nullopt, {}};
      into.push_back({line, node.frame, {}});
    } else if (const auto* clip = view.as<ClipNode>()) {
      into.push_back({*clip, node.frame, {}});
      children(opacity, into.back().inside);
    } else if (view.as<ScrollNode>() != nullptr) {
      into.push_back({ClipNode{Shape::rectangle()}, node.frame, {}});
      children(opacity, into.back().inside);
    } else if (const auto* group = view.as<OpacityNode>()) {
      children(opacity * std::clamp(group->opacity, 0.0, 1.0), into);
    } else if (const auto* shadow = view.as<ShadowNode>()) {
      const ShadowNode faint{shadow->color.opacity(opacity), shadow->radius, shadow->x, shadow->y};
      into.push_back({faint, node.frame, {}});
      children(opacity, into.back().inside);
    } else if (view.as<BackgroundNode>() != nullptr) {
      record(node.children[1], opacity, into);
      record(node.children[0], opacity, into);
    } else {
      children(opacity, into);  // stacks, frames, padding, overlays, compositing groups
    }
  }

  int deviceSide(double points) const {
    return static_cast<int>(std::clamp(std::ceil(points * scale_ - 1e-9), 1.0, double{kMaxRenderSide}));
  }

  static void setColor(cairo_t* cairo, const Color& c) {
    cairo_set_source_rgba(cairo, c.red, c.green, c.blue, c.alpha);
  }

  void drawSteps(cairo_t* cairo, const std::vector<Step>& steps) const {
    for (const Step& step : steps) {
      if (const auto* shape = std::get_if<ShapeNode>(&step.what)) {
        drawShape(cairo, *shape, step.frame);
      } else if (const auto* text = std::get_if<TextStep>(&step.what)) {
        drawText(cairo, *text, step.frame);
      } else if (const auto* symbol = std::get_if<SymbolStep>(&step.what)) {
        drawSymbol(cairo, symbol->symbol, step.frame, symbol->color, symbol->lineWidth);
      } else if (const auto* clip = std::get_if<ClipNode>(&step.what)) {
        cairo_save(cairo);
        traceShape(cairo, clip->shape, step.frame);
        cairo_clip(cairo);
        drawSteps(cairo, step.inside);
        cairo_restore(cairo);
      } else {
        drawShadowed(cairo, std::get<ShadowNode>(step.what), step);
      }
    }
  }

  void drawShape(cairo_t* cairo, const ShapeNode& shape, const Rect& frame) const {
    traceShape(cairo, shape.shape, frame);
    if (shape.fill) {
      setPaint(cairo, *shape.fill, frame, appearance_);
      shape.stroke ? cairo_fill_preserve(cairo) : cairo_fill(cairo);
    }
    if (shape.stroke) {
      setPaint(cairo, *shape.stroke, frame, appearance_);
      applyStrokeStyle(cairo, shape.strokeStyle);
      cairo_stroke(cairo);
    }
  }

  static PangoAlignment alignment(HorizontalAlignment alignment) {
    return alignment == HorizontalAlignment::center     ? PANGO_ALIGN_CENTER
           : alignment == HorizontalAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT;
  }

  // A layout made and shaped for this frame only, wrapped at the frame's width and cut after
  // its line limit with an ellipsis, as the toolkit lays its texts out.
  void drawText(cairo_t* cairo, const TextStep& text, const Rect& frame) const {
    PangoLayout* layout = pango_layout_new(context_);
    setLayoutFont(layout, text.font);
    pango_layout_set_alignment(layout, alignment(text.alignment));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, static_cast<int>(std::ceil(frame.width * PANGO_SCALE)));
    if (text.maxLines > 0) {
      pango_layout_set_height(layout, -text.maxLines);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    pango_layout_set_text(layout, text.text.data(), static_cast<int>(text.text.size()));
    setColor(cairo, text.color);
    cairo_move_to(cairo, frame.x, frame.y);
    pango_cairo_show_layout(cairo, layout);
    g_object_unref(layout);
  }

  // The content in a layer aligned to device pixels with room for the blur; its alpha, taken by
  // Cairo (at half the resolution for a wide blur, as the toolkit's, each mask pixel then drawn
  // over two by two), blurred and masked in the shadow's colour at the offset; the layer over it.
  void drawShadowed(cairo_t* cairo, const ShadowNode& shadow, const Step& step) const {
    const Rect& frame = step.frame;
    const double sigma = std::max(0.0, shadow.radius) / 2;
    const double margin = std::ceil(3 * sigma + 2);
    const double left = std::floor((frame.x - margin) * scale_) / scale_;
    const double top = std::floor((frame.y - margin) * scale_) / scale_;
    const int width = deviceSide(frame.x + frame.width + margin - left);
    const int height = deviceSide(frame.y + frame.height + margin - top);
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* content = cairo_create(layer);
    cairo_scale(content, scale_, scale_);
    cairo_translate(content, -left, -top);
    drawSteps(content, step.inside);
    cairo_destroy(content);

    const int factor = sigma * scale_ >= 4 ? 2 : 1;
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, (width + factor - 1) / factor, (height + factor - 1) / factor);
    cairo_t* alpha = cairo_create(mask);
    cairo_scale(alpha, 1.0 / factor, 1.0 / factor);
    cairo_set_source_surface(alpha, layer, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(alpha), CAIRO_FILTER_BILINEAR);  // a 2 x 2 mean
    cairo_paint(alpha);
    cairo_destroy(alpha);
    cairo_surface_flush(mask);
    blurAlpha(cairo_image_surface_get_data(mask), cairo_image_surface_get_width(mask),
              cairo_image_surface_get_height(mask), static_cast<std::size_t>(cairo_image_surface_get_stride(mask)),
              sigma * scale_ / factor);
    cairo_surface_mark_dirty(mask);

    cairo_surface_set_device_scale(mask, scale_ / factor, scale_ / factor);
    cairo_surface_set_device_scale(layer, scale_, scale_);
    setColor(cairo, shadow.color);
    cairo_pattern_t* blurred = cairo_pattern_create_for_surface(mask);
    cairo_pattern_set_filter(blurred, CAIRO_FILTER_NEAREST);  // soft already; far cheaper than smoothing
    cairo_matrix_t at;
    cairo_matrix_init_translate(&at, -(left + shadow.x), -(top + shadow.y));
    cairo_pattern_set_matrix(blurred, &at);
    cairo_mask(cairo, blurred);
    cairo_pattern_destroy(blurred);
    cairo_set_source_surface(cairo, layer, left, top);
    cairo_paint(cairo);
    cairo_surface_destroy(mask);
    cairo_surface_destroy(layer);
  }

  Rect root_;
  double scale_;
  Color background_;
  Appearance appearance_;
  Color label_;
  PangoContext* context_;  // the font library's, at the scale
  std::vector<Step> steps_;
};

}  // namespace zorvat::benchsupport
