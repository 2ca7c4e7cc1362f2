/*
 * Builds the capsule and its row from the state, and draws the live bars over the finished
 * picture. The two halves meet through a key: the row reserves an empty, fixed-size slot under it,
 * and the drawing step searches the placed views for that key to learn where the bars go. The bars
 * can therefore move without the row being built again.
 */
#include "overlay/dictation_panel_view.h"

#include <cairo.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ui/system_colors.h"

namespace zorvat {

namespace {

// Half the panel's height of 46, so the ends are full semicircles.
constexpr double kCornerRadius = 23;
constexpr double kSpacing = 10;
constexpr double kLabelFontSize = 11;
constexpr std::string_view kWaveformKey = "waveform";
constexpr double kBorderWidth = 1;
// The border is drawn inside the capsule's edge, as a layer border is.
constexpr double kBorderInset = kBorderWidth / 2;
constexpr double kBorderAlpha = 0.14;
constexpr double kIncreasedContrastBorderAlpha = 0.34;

Color resolve(DictationPanelColor color, const SystemColors& colors) {
  switch (color) {
    case DictationPanelColor::label:
      return colors.label;
    case DictationPanelColor::secondaryLabel:
      return colors.secondaryLabel;
    case DictationPanelColor::controlAccent:
      return colors.controlAccent;
    case DictationPanelColor::red:
      return colors.red;
  }
  // Reached only by a value outside the enum; the label colour stands in for it.
  return colors.label;
}

// The placed view whose key is `key`, depth first.
const PlacedView* findKeyed(const PlacedView& placed, const std::string& key) {
  if (placed.view != nullptr && placed.view->key == key) return &placed;
  for (const PlacedView& child : placed.children) {
    if (const PlacedView* found = findKeyed(child, key)) return found;
  }
  return nullptr;
}

}  // namespace

View DictationPanelView(const DictationPanelState& state, DictationPanelMaterial material, Appearance appearance) {
  const SystemColors& colors = systemColors(appearance);
  std::vector<View> row;
  if (!state.waveformHidden()) {
    // Holds the waveform's room in the row and draws nothing itself. Without the key the bars
    // would find no place.
    row.push_back(EmptyView()
                      .frame(DictationWaveformView::kIntrinsicSize.width, DictationWaveformView::kIntrinsicSize.height)
                      .id(std::string(kWaveformKey)));
  }
  if (!state.labelHidden()) {
    // One line at its own size, so the text is not wrapped or shortened while the panel's width
    // differs from what it needs.
    row.push_back(Text(state.labelText())
                      .font({kLabelFontSize, FontWeight::semibold})
                      .foregroundColor(resolve(state.labelColor(), colors))
                      .lineLimit(1)
                      .fixedSize()
                      .opacity(state.labelOpacity()));
  }
  const Color fill = material.reduceTransparency ? colors.windowBackground : colors.hudMaterial;
  const double borderAlpha = material.increaseContrast ? kIncreasedContrastBorderAlpha : kBorderAlpha;
  // The stroke is centred on its path, so a 1-point border on a path inset by 0.5 covers the
  // outermost point of the capsule and does not spill over. The radius shrinks by the same 0.5, to
  // 22.5, to keep the curves parallel.
  View capsule = RoundedRectangle(kCornerRadius)
                     .fill(fill)
                     .overlay(RoundedRectangle(kCornerRadius - kBorderInset)
                                  .stroke(Color::white(borderAlpha), StrokeStyle{kBorderWidth})
                                  .padding(kBorderInset));
  // The unbounded frame makes the row's area fill the panel, so the capsule behind it takes the
  // panel's full size.
  return HStack(Alignment::center(), kSpacing, std::move(row))
      .frame(FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded))
      .background(std::move(capsule))
      .allowsHitTesting(false);
}

void drawDictationWaveform(const DictationWaveformView& waveform, PixelImage& image, double scale,
                           const PlacedView& row, Appearance appearance) {
  const PlacedView* slot = findKeyed(row, std::string(kWaveformKey));
  if (slot == nullptr || waveform.mode() == DictationWaveformView::Mode::stopped) return;
  // The bars are drawn as the waveform stands now, over the row laid out at the last state change.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bytes.data(), CAIRO_FORMAT_ARGB32, image.width,
                                                                 image.height, static_cast<int>(image.stride));
  // The surface wraps the picture's own bytes, so the bars go straight into it without a copy.
  // Those bytes must be in cairo's ARGB32 layout and stay in place until the surface is destroyed.
  cairo_t* cairo = cairo_create(surface);
  // The renderer draws at 1 where the scale makes no sense; so do the bars.
  const double pixelsPerPoint = std::isfinite(scale) && scale > 0 ? scale : 1;
  // The slot's frame is in points; at a scale of 2 a bar 3 points wide covers 6 pixels.
  cairo_scale(cairo, pixelsPerPoint, pixelsPerPoint);
  waveform.draw(cairo, slot->frame, appearance);
  cairo_destroy(cairo);
  // Makes cairo finish its pending writes to the borrowed bytes before the picture is used again.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

}  // namespace zorvat
