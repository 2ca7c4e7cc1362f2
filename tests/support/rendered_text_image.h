#pragma once
// Images with known lines of text, drawn with Cairo and Pango in a pinned font (DejaVu Sans), for
// tests and benchmarks of text recognition: black text on a white, opaque page.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/pixel_image.h"
#include "probe/font_library_leaks.h"

namespace zorvat::testsupport {

struct TextLineToDraw {
  std::string text;
  double x = 0;  // left edge of the layout, pixels from the left
  double y = 0;  // top edge of the layout, pixels from the top
  double pixelSize = 20;
};

struct RenderedTextImage {
  PixelImage image;            // Cairo's premultiplied format
  std::vector<Rect> inkBoxes;  // per line, in pixels from the top-left corner, where its ink lies
};

inline RenderedTextImage renderTextImage(int width, int height, const std::vector<TextLineToDraw>& lines) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  RenderedTextImage rendered;
  for (const TextLineToDraw& line : lines) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, line.pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, line.text.c_str(), -1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    rendered.inkBoxes.push_back(
        Rect{line.x + ink.x, line.y + ink.y, static_cast<double>(ink.width), static_cast<double>(ink.height)});
    cairo_move_to(cr, line.x, line.y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  rendered.image = PixelImage{width, height, static_cast<std::size_t>(stride), PixelFormat::cairoArgb32,
                              std::vector<std::uint8_t>(static_cast<std::size_t>(stride) * height)};
  std::memcpy(rendered.image.bytes.data(), cairo_image_surface_get_data(surface), rendered.image.bytes.size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return rendered;
}

// The same picture as straight RGBA bytes (the page is opaque, so only the byte order changes).
inline PixelImage toRgba(const PixelImage& cairoImage) {
  PixelImage rgba{cairoImage.width, cairoImage.height, static_cast<std::size_t>(cairoImage.width) * 4,
                  PixelFormat::rgba8,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(cairoImage.width) * 4 * cairoImage.height)};
  for (int y = 0; y < cairoImage.height; ++y) {
    for (int x = 0; x < cairoImage.width; ++x) {
      std::uint32_t word;
      std::memcpy(&word, &cairoImage.bytes[y * cairoImage.stride + x * 4], sizeof word);
      std::uint8_t* out = &rgba.bytes[(static_cast<std::size_t>(y) * cairoImage.width + x) * 4];
      out[0] = static_cast<std::uint8_t>(word >> 16);
      out[1] = static_cast<std::uint8_t>(word >> 8);
      out[2] = static_cast<std::uint8_t>(word);
      out[3] = static_cast<std::uint8_t>(word >> 24);
    }
  }
  return rgba;
}

}  // namespace zorvat::testsupport
