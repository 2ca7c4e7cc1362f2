/*
 * Turns a placed view tree into an ARGB32 image. renderView sizes the buffer, lays a Cairo surface
 * over it and sets the transform, so that a Painter can work in the tree's own points. The Painter
 * walks the tree depth first and chooses by node type; what is painted later lands on top. Clips
 * and groups live in the shared Cairo context and are undone before the next sibling is drawn. A
 * shadow goes through an image layer of its own, filled by a nested Painter, whose alpha is
 * reduced, blurred and used as a mask.
 */
#include "ui/renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "ui/alpha_blur.h"
#include "ui/cairo_shapes.h"
#include "ui/scroll_view.h"
#include "ui/symbol.h"
#include "ui/system_colors.h"

namespace zorvat {

namespace {

// cairo_surface_destroy drops one reference. A context holds its own reference to its target, so
// the two handles may be released in either order.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;

// Rounds up so that a partly covered pixel is kept: 10.25 points at scale 2 give 20.5, so 21. The
// small subtraction keeps floating-point noise from adding a pixel: 100.0000000001 stays 100.
int deviceSide(double points, double scale) {
  const double pixels = std::ceil(points * scale - 1e-9);
  // Written as a negation so that NaN, which fails the comparison, also gives 1 instead of
  // reaching the cast.
  if (!(pixels >= 1)) {
    return 1;
  }
  // The limit is applied while the value is still a double, so a huge or infinite side cannot
  // overflow the int.
  return static_cast<int>(std::min<double>(pixels, kMaxRenderSide));
}

// Cairo multiplies by the alpha itself, so the components go in unpremultiplied.
void setColor(cairo_t* cairo, const Color& c) { cairo_set_source_rgba(cairo, c.red, c.green, c.blue, c.alpha); }

// Borrows the context, the fonts and the options, which must outlive it. The source colour is not
// restored after a drawing, so each step sets its own before it paints.
class Painter {
 public:
  Painter(cairo_t* cairo, FontLibrary& fonts, const RenderOptions& options)
      : cairo_(cairo), fonts_(fonts), options_(options) {}

  // The view pointer is followed unchecked: every node reached from here needs a view, while
  // renderView tests only the root's.
  void draw(const PlacedView& node) {
    const View& view = *node.view;
    if (const auto* text = view.as<TextNode>()) {
      drawText(node, *text);
    } else if (const auto* symbol = view.as<SymbolNode>()) {
      drawSymbol(node, *symbol);
    } else if (const auto* shape = view.as<ShapeNode>()) {
      drawShape(node, *shape);
    } else if (const auto* divider = view.as<DividerNode>()) {
      setColor(cairo_, divider->color);
      cairo_rectangle(cairo_, node.frame.x, node.frame.y, node.frame.width, node.frame.height);
      cairo_fill(cairo_);
    } else if (const auto* clip = view.as<ClipNode>()) {
      // cairo_clip intersects with the clip already in force, so nested clips narrow one another;
      // the restore brings back the outer clip for the siblings that follow.
      cairo_save(cairo_);
      traceShape(cairo_, clip->shape, node.frame);
      cairo_clip(cairo_);
      drawChildren(node);
      cairo_restore(cairo_);
    } else if (const auto* scroll = view.as<ScrollNode>()) {
      cairo_save(cairo_);
      // The children's frames already include the scroll offset, so nothing is translated here;
      // the clip alone hides what overflows.
      cairo_rectangle(cairo_, node.frame.x, node.frame.y, node.frame.width, node.frame.height);
      cairo_clip(cairo_);
      drawChildren(node);
      cairo_restore(cairo_);
      if (scroll->showsIndicators) {
        drawScrollIndicator(node);
      }
    } else if (const auto* opacity = view.as<OpacityNode>()) {
      // A NaN opacity fails this comparison too and draws nothing.
      if (!(opacity->opacity > 0)) {
        return;  // nothing of it shows: its texts cost no shaping
      }
      if (opacity->opacity >= 1) {
        drawChildren(node);  // the same pixels without a group the size of the clip
        return;
      }
      // The children blend with one another at full strength first and fade together. Two
      // overlapping opaque squares at 0.5 then cover evenly by 0.5; faded one by one, they would
      // cover 0.75 where they overlap.
      cairo_push_group(cairo_);
      drawChildren(node);
      cairo_pop_group_to_source(cairo_);
      cairo_paint_with_alpha(cairo_, opacity->opacity);
    } else if (view.as<CompositingGroupNode>()) {
      // Whatever the children do to pixels, erasing included, stays within the group's own
      // surface, which is then painted once over what lies below.
      cairo_push_group(cairo_);
      drawChildren(node);
      cairo_pop_group_to_source(cairo_);
      cairo_paint(cairo_);
    } else if (const auto* shadow = view.as<ShadowNode>()) {
      drawShadowed(node, *shadow);
    } else if (view.as<BackgroundNode>()) {
      // Child 1 is the layer behind and child 0 the content, hence the reversed order. Both are
      // indexed unchecked, so the node must have two children.
      draw(node.children[1]);
      draw(node.children[0]);
    } else {
      // Stacks, padding, frames, overlays (content first, then the layer above): children in order.
      drawChildren(node);
    }
  }

 private:
  void drawChildren(const PlacedView& node) {
    for (const PlacedView& child : node.children) {
      draw(child);
    }
  }

  // Whether nothing of a text in `frame` can reach the clip: glyphs may reach past their frame, but
  // never by more than twice the font's size.
  bool outsideTheClip(const Rect& frame, const Font& font) const {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    // The extents come back in user space, which is the tree's points, so they compare directly
    // with the frame.
    cairo_clip_extents(cairo_, &left, &top, &right, &bottom);
    // A 13-point font reaches 26 points: a text ending 27 points above the clip is skipped, one
    // ending 25 above is drawn. A negative or non-finite size counts as 0, which leaves the
    // decision to the frame alone.
    const double reach = 2 * std::max(0.0, std::isfinite(font.size) ? font.size : 0.0);
    return frame.x - reach >= right || frame.y - reach >= bottom || frame.x + frame.width + reach <= left ||
           frame.y + frame.height + reach <= top;
  }

  const Color& labelColor() const { return systemColors(options_.appearance).label; }

  // Over the content, so it is seen whatever the content draws there.
  void drawScrollIndicator(const PlacedView& node) {
    if (node.children.empty()) {
      return;
    }
    const std::optional<Rect> knob = scrollIndicatorKnob(node.frame, node.children.front().frame);
    if (!knob) {
      return;
    }
    traceShape(cairo_, Shape::capsule(), *knob);
    setColor(cairo_, systemColors(options_.appearance).scrollIndicator);
    cairo_fill(cairo_);
  }

  void drawText(const PlacedView& node, const TextNode& text) {
    const Font font = text.font.value_or(Font{});
    if (outsideTheClip(node.frame, font)) {
      return;  // a row scrolled out of sight costs no shaping
    }
    // The width and line limit are those stored in the placement, so lines break where layout
    // expected them. The layout belongs to the font library and is not released here.
    PangoLayout* layout =
        fonts_.layout(text.text, font, node.frame.width, node.maxLines, text.lineAlignment, options_.scale);
    setColor(cairo_, text.color.value_or(labelColor()));
    fonts_.show(cairo_, layout, font, node.frame.x, node.frame.y);
  }

  void drawSymbol(const PlacedView& node, const SymbolNode& symbol) {
    // Symbol paths and line widths are in units of a 24-unit box. A 48-point frame makes a unit 2
    // points, so a regular line of 1.7 units is 3.4 points wide.
    const double unit = std::min(node.frame.width, node.frame.height) / 24;
    zorvat::drawSymbol(cairo_, symbol.symbol, node.frame, symbol.color.value_or(labelColor()),
                       symbolLineWidth(symbol.font.value_or(Font{}).weight) * unit);
  }

  void drawShape(const PlacedView& node, const ShapeNode& shape) {
    // The fill goes first, because the centred stroke has its inner half over it. cairo_fill
    // consumes the path, so the stroke traces the shape again.
    if (shape.fill) {
      traceShape(cairo_, shape.shape, node.frame);
      setPaint(cairo_, *shape.fill, node.frame, options_.appearance);
      cairo_fill(cairo_);
    }
    if (shape.stroke && shape.strokeStyle.lineWidth > 0) {
      // Keeps the stroke style from carrying over to later drawings.
      cairo_save(cairo_);
      traceShape(cairo_, shape.shape, node.frame);
      setPaint(cairo_, *shape.stroke, node.frame, options_.appearance);
      applyStrokeStyle(cairo_, shape.strokeStyle);
      cairo_stroke(cairo_);
      cairo_restore(cairo_);
    }
  }

  // The content is drawn once into a layer of its own; the layer's alpha, blurred, is painted in
  // the shadow's colour at the offset, then the layer over it.
  void drawShadowed(const PlacedView& node, const ShadowNode& shadow) {
    const double scale = options_.scale;
    // A radius of 8 gives a sigma of 4 points; a negative radius means no blur.
    const double sigma = std::max(0.0, shadow.radius) / 2;
    // Room for the blur and for strokes that reach outside the frame, aligned to device pixels.
    const double margin = std::ceil(3 * sigma + 2);
    // Whole device pixels let the layer be painted back without resampling, as long as the root's
    // origin falls on a pixel too. At scale 2 an edge at 7.3 becomes 14.6, then 14, then 7 points.
    const double left = std::floor((node.frame.x - margin) * scale) / scale;
    const double top = std::floor((node.frame.y - margin) * scale) / scale;
    // Measured from the snapped edge, so the margin on the far side stays whole. deviceSide also
    // limits the layer to kMaxRenderSide.
    const int width = deviceSide(node.frame.x + node.frame.width + margin - left, scale);
    const int height = deviceSide(node.frame.y + node.frame.height + margin - top, scale);
    Surface layer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    {
      // The context ends with this block, so its drawing is done before the pixels are read.
      Cairo sub(cairo_create(layer.get()));
      cairo_scale(sub.get(), scale, scale);
      cairo_translate(sub.get(), -left, -top);
      // The layer is one group already: a compositing group right inside it adds nothing.
      const PlacedView* content = &node;
      // Steps down only while the group is the sole child; a group with siblings must still be
      // composed apart from them.
      while (content->children.size() == 1 && content->children[0].view->as<CompositingGroupNode>() != nullptr) {
        content = &content->children[0];
      }
      // Draws the children, because drawing the shadow node itself would come back here without
      // end.
      Painter(sub.get(), fonts_, options_).drawChildren(*content);
    }
    cairo_surface_flush(layer.get());
    // The blur works on device pixels, so sigma is scaled from points.
    Surface mask = blurredAlpha(layer.get(), width, height, sigma * scale);
    // From here on a pixel of either surface counts as 1/scale points, which lets both be placed
    // in the tree's coordinates.
    cairo_surface_set_device_scale(mask.get(), scale, scale);
    cairo_surface_set_device_scale(layer.get(), scale, scale);
    setColor(cairo_, shadow.color);
    // The mask multiplies the colour's own alpha: half coverage of a colour at 0.5 paints 0.25.
    cairo_mask_surface(cairo_, mask.get(), left + shadow.x, top + shadow.y);
    cairo_set_source_surface(cairo_, layer.get(), left, top);
    cairo_paint(cairo_);
  }

  // The layer's alpha, blurred by `sigmaPixels`, as a mask of the layer's size. A wide blur is
  // computed at half the resolution: a soft shadow loses nothing by it and costs a quarter.
  static Surface blurredAlpha(cairo_surface_t* layer, int width, int height, double sigmaPixels) {
    const int factor = sigmaPixels >= 4 ? 2 : 1;
    // Rounded up so that an odd last column keeps a block of its own: 7 pixels become 4.
    const int smallWidth = (width + factor - 1) / factor;
    const int smallHeight = (height + factor - 1) / factor;
    std::vector<std::uint8_t> alpha = reducedAlpha(layer, width, height, factor);
    // Sigma shrinks with the picture: 6 device pixels are 3 reduced ones.
    blurAlpha(alpha.data(), smallWidth, smallHeight, static_cast<std::size_t>(smallWidth), sigmaPixels / factor);
    Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    cairo_surface_flush(mask.get());
    // Cairo may pad its rows, so they are found by stride, while the rows of `alpha` are packed.
    unsigned char* out = cairo_image_surface_get_data(mask.get());
    const auto outStride = static_cast<std::size_t>(cairo_image_surface_get_stride(mask.get()));
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* source = alpha.data() + static_cast<std::size_t>(y / factor) * smallWidth;
      unsigned char* row = out + static_cast<std::size_t>(y) * outStride;
      if (factor == 1) {
        std::copy_n(source, width, row);
        continue;
      }
      for (int x = 0; x < width; ++x) {
        // The factor is 2 here, so pixels 6 and 7 both take reduced pixel 3.
        row[x] = source[x >> 1];
      }
    }
    // Cairo must be told that its pixels were written directly, or it may use older contents.
    cairo_surface_mark_dirty(mask.get());
    return mask;
  }

  // The layer's alpha, each `factor` x `factor` block of pixels averaged into one.
  static std::vector<std::uint8_t> reducedAlpha(cairo_surface_t* layer, int width, int height, int factor) {
    const int smallWidth = (width + factor - 1) / factor;
    const int smallHeight = (height + factor - 1) / factor;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(smallWidth) * smallHeight);
    const unsigned char* pixels = cairo_image_surface_get_data(layer);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(layer));
    // ARGB32 pixels are native-endian 32-bit words with alpha in the top byte, so a shift by 24
    // finds it on either byte order.
    const auto row = [&](int y) {
      return reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    };
    for (int y = 0; y < smallHeight; ++y) {
      std::uint8_t* out = alpha.data() + static_cast<std::size_t>(y) * smallWidth;
      if (factor == 1) {
        const std::uint32_t* in = row(y);
        for (int x = 0; x < width; ++x) {
          out[x] = static_cast<std::uint8_t>(in[x] >> 24);
        }
        continue;
      }
      const std::uint32_t* top = row(2 * y);
      // An odd height repeats its last row instead of reading past the end: with 7 rows, block row
      // 3 uses row 6 twice.
      const std::uint32_t* bottom = row(std::min(2 * y + 1, height - 1));
      for (int x = 0; x < smallWidth; ++x) {
        const int left = 2 * x;
        const int right = std::min(left + 1, width - 1);
        const std::uint32_t sum = (top[left] >> 24) + (top[right] >> 24) + (bottom[left] >> 24) + (bottom[right] >> 24);
        // Adding 2 rounds to the nearest value: a sum of 3 gives 1, where plain division would
        // give 0.
        out[x] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
    return alpha;
  }

  cairo_t* cairo_;
  FontLibrary& fonts_;
  const RenderOptions& options_;
};

}  // namespace

PixelImage renderView(const PlacedView& root, const RenderOptions& requested, FontLibrary& fonts) {
  RenderOptions options = requested;
  // A zero, negative, NaN or infinite scale falls back to 1, for the size and the drawing alike.
  if (!(options.scale > 0) || !std::isfinite(options.scale)) {
    options.scale = 1;
  }
  PixelImage image;
  image.width = deviceSide(root.frame.width, options.scale);
  image.height = deviceSide(root.frame.height, options.scale);
  image.format = PixelFormat::cairoArgb32;
  // Cairo accepts only a stride that meets its own alignment, so it is asked for one.
  image.stride = static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width));
  // Zero bytes are transparent in premultiplied ARGB, so the image starts out clear.
  image.bytes.assign(image.stride * static_cast<std::size_t>(image.height), 0);
  // The surface draws straight into these bytes, so the vector must not be resized while the
  // surface is in use.
  Surface surface(cairo_image_surface_create_for_data(image.bytes.data(), CAIRO_FORMAT_ARGB32, image.width,
                                                      image.height, static_cast<int>(image.stride)));
  Cairo cairo(cairo_create(surface.get()));
  // With the scale set first, the shift is in points: a root at (10, 20) has that corner on pixel
  // (0, 0).
  cairo_scale(cairo.get(), options.scale, options.scale);
  cairo_translate(cairo.get(), -root.frame.x, -root.frame.y);
  if (options.background.alpha > 0) {
    setColor(cairo.get(), options.background);
    cairo_paint(cairo.get());
  }
  if (root.view != nullptr) {
    Painter(cairo.get(), fonts, options).draw(root);
  }
  // The context goes first and the flush follows, so all drawing has reached the bytes before the
  // image is returned.
  cairo.reset();
  cairo_surface_flush(surface.get());
  return image;
}

}  // namespace zorvat
