#include "platform/sim/sim_pixels.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "platform/sim/sim_desktop_model.h"

namespace zorvat {

namespace {

// Larger images than any capture asks for (4096 pixels on the longer side) are refused before
// Cairo allocates them.
constexpr std::int64_t kMaxSide = 16384;
constexpr double kTextInset = 2.0;  // points between a frame's left edge and its text

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontDeleter {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

const std::string* textAttribute(const SimElement& element, std::string_view name) {
  auto found = element.attributes.find(name);
  return found == element.attributes.end() ? nullptr : found->second.get<std::string>();
}

bool isHidden(const SimElement& element) {
  auto found = element.attributes.find(AXAttribute::kHidden);
  if (found == element.attributes.end()) return false;
  const bool* hidden = found->second.get<bool>();
  return hidden != nullptr && *hidden;
}

// What an element shows on screen: its value, else its title; a secure field one bullet per
// character of its value, as the platform draws it.
std::string shownText(const SimElement& element) {
  const std::string* value = textAttribute(element, AXAttribute::kValue);
  const std::string* subrole = textAttribute(element, AXAttribute::kSubrole);
  if (subrole != nullptr && *subrole == AXSubrole::kSecureTextField) {
    std::string bullets;
    for (std::size_t i = 0, n = value == nullptr ? 0 : graphemeCount(*value); i < n; ++i) bullets += "\u2022";
    return bullets;
  }
  if (value != nullptr && !value->empty()) return *value;
  const std::string* title = textAttribute(element, AXAttribute::kTitle);
  return title == nullptr ? std::string() : *title;
}

// Deterministic incompressible bytes: the same window gives the same picture every time.
void fillNoise(cairo_surface_t* surface, std::uint64_t seed) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      row[x] = 0xFF000000u | static_cast<std::uint32_t>(state & 0xFFFFFFu);
    }
  }
  cairo_surface_mark_dirty(surface);
}

// Draws one text inside a frame (window-list points; the context maps them to pixels), on a white
// plate so it stays legible over noise, in a size that fits the frame's height.
void drawText(cairo_t* cairo, const std::string& text, const Rect& frame) {
  if (text.empty() || !(frame.width > 0) || !(frame.height > 0)) return;
  const std::string valid = toValidUtf8(text);
  cairo_save(cairo);
  cairo_rectangle(cairo, frame.x, frame.y, frame.width, frame.height);
  cairo_clip(cairo);
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_paint(cairo);
  std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cairo));
  // Unhinted grey antialiasing: the same glyphs at every scale and on every machine.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout.get());
  std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_new());
  pango_font_description_set_family(font.get(), kSimWindowFont.data());
  const double size = std::clamp(frame.height * 0.6, 4.0, 48.0);
  pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, frame.width - 2 * kTextInset) * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
  int textWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout.get(), &textWidth, &textHeight);
  const double top = frame.y + std::max(0.0, (frame.height - textHeight) / 2);
  cairo_move_to(cairo, frame.x + kTextInset, top);
  cairo_set_source_rgb(cairo, 0.1, 0.1, 0.1);
  pango_cairo_show_layout(cairo, layout.get());
  cairo_restore(cairo);
}

void drawSubtree(cairo_t* cairo, const SimApplication& app, std::uint64_t node, int depth) {
  auto found = app.elements.find(node);
  if (found == app.elements.end() || depth > 256) return;
  const SimElement& element = found->second;
  if (element.removed || isHidden(element)) return;
  if (depth > 0) {
    auto frame = element.attributes.find(AXAttribute::kFrame);
    if (frame != element.attributes.end()) {
      if (const Rect* rect = frame->second.get<Rect>()) drawText(cairo, shownText(element), *rect);
    }
  }
  for (std::uint64_t child : element.children) drawSubtree(cairo, app, child, depth + 1);
}

}  // namespace

PixelImage renderWindowPixels(const SimApplication& app, const SimWindow& window, std::int64_t width,
                              std::int64_t height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return {};
  const Rect& bounds = window.bounds;
  if (!(bounds.width > 0) || !(bounds.height > 0)) return {};
  // Drawn straight into the image's own pixels: a screenshot holds one copy of the window, not a
  // surface and a copy of it.
  PixelImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.format = PixelFormat::cairoArgb32;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
  if (stride <= 0) return {};
  image.stride = static_cast<std::size_t>(stride);
  image.bytes.resize(image.stride * static_cast<std::size_t>(image.height));
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create_for_data(image.bytes.data(), CAIRO_FORMAT_ARGB32, image.width, image.height, stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  std::unique_ptr<cairo_t, ContextDeleter> cairo(cairo_create(surface.get()));
  if (window.pixels.noise) {
    fillNoise(surface.get(), static_cast<std::uint64_t>(window.number));
  } else {
    cairo_set_source_rgb(cairo.get(), 1, 1, 1);
    cairo_paint(cairo.get());
  }
  cairo_scale(cairo.get(), static_cast<double>(width) / bounds.width, static_cast<double>(height) / bounds.height);
  cairo_translate(cairo.get(), -bounds.x, -bounds.y);
  drawSubtree(cairo.get(), app, window.node, 0);
  for (const SimPaint& paint : window.pixels.paint) drawText(cairo.get(), paint.text, paint.frame);
  // Everything drawn is in the image once the surface is flushed; the surface goes before the
  // image is handed on.
  cairo.reset();
  cairo_surface_flush(surface.get());
  surface.reset();
  return image;
}

}  // namespace zorvat
