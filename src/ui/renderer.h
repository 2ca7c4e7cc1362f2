#pragma once
// Draws a laid-out view tree into pixels with Cairo and Pango, at a backing scale (2 for
// pictures): fills, centred strokes, linear gradients, shadows as blurred masks, clips and
// opacity groups. The same tree always gives the same bytes.

#include "platform/pixel_image.h"
#include "ui/color.h"
#include "ui/font_library.h"
#include "ui/placed_view.h"

namespace zorvat {

struct RenderOptions {
  double scale = 2;  // device pixels per point
  // Texts and symbols without a colour of their own take this appearance's label colour, and the
  // accent is this appearance's.
  Appearance appearance = Appearance::dark;
  Color background = Color::clear();
};

// Device pixels per side at most; a larger tree is cut.
inline constexpr int kMaxRenderSide = 4096;

// The tree's root frame in Cairo's premultiplied ARGB32 (PixelFormat::cairoArgb32), at least one
// pixel each way.
PixelImage renderView(const PlacedView& root, const RenderOptions& options, FontLibrary& fonts);

}  // namespace zorvat
