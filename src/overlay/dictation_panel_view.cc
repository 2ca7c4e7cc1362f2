#include "overlay/dictation_panel_view.h"

#include <cairo.h>

#include <cmath>
#include <utility>

#include "ui/system_colors.h"

namespace zorvat {

namespace {

constexpr const char* kWaveformKey = "waveform";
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

DictationPanelView::DictationPanelView(const DictationPanelState& state, const DictationWaveformView& waveform,
                                       Material material, Services services, std::function<void()> needsDisplay)
    : state_(state),
      waveform_(waveform),
      material_(material),
      display_(services.display),
      needsDisplay_(std::move(needsDisplay)),
      view_([this](Appearance appearance) { return body(appearance); }, services.loop, services.measurer, services.fonts,
            services.display) {
  displayObserver_ = display_.addObserver([this] { changed(); });
  stateSubscription_ = state_.observe([this] { changed(); });
}

DictationPanelView::~DictationPanelView() { display_.removeObserver(displayObserver_); }

void DictationPanelView::changed() {
  needsLayout_ = true;
  needsDisplay_();
}

void DictationPanelView::layoutIfNeeded() {
  if (!needsLayout_) return;
  needsLayout_ = false;
  view_.rebuild();
}

Size DictationPanelView::fittingSize() {
  layoutIfNeeded();
  return view_.fittingSize();
}

void DictationPanelView::setSize(Size size) {
  layoutIfNeeded();
  view_.setSize(size);
}

PanelMouseDownResponse DictationPanelView::mouseDown(Point location) {
  layoutIfNeeded();
  return view_.mouseDown(location);
}

void DictationPanelView::mouseUp(Point location) { view_.mouseUp(location); }

void DictationPanelView::pointerMoved(std::optional<Point> location) {
  layoutIfNeeded();
  view_.pointerMoved(location);
}

bool DictationPanelView::keyDown(const KeyEvent& event) {
  layoutIfNeeded();
  return view_.keyDown(event);
}

std::vector<PanelAccessibilityNode> DictationPanelView::accessibilityNodes() {
  layoutIfNeeded();
  return view_.accessibilityNodes();
}

View DictationPanelView::body(Appearance appearance) const {
  const SystemColors& colors = systemColors(appearance);
  std::vector<View> row;
  if (!state_.waveformHidden()) {
    row.push_back(EmptyView().frame(DictationWaveformView::kIntrinsicSize.width,
                                    DictationWaveformView::kIntrinsicSize.height).id(kWaveformKey));
  }
  if (!state_.labelHidden()) {
    row.push_back(Text(state_.labelText())
                      .font({kLabelFontSize, FontWeight::semibold})
                      .foregroundColor(resolve(state_.labelColor(), colors))
                      .lineLimit(1)
                      .fixedSize()
                      .opacity(state_.labelOpacity()));
  }
  const Color fill = material_.reduceTransparency ? colors.windowBackground : colors.hudMaterial;
  const double borderAlpha = material_.increaseContrast ? kIncreasedContrastBorderAlpha : kBorderAlpha;
  View capsule = RoundedRectangle(kCornerRadius)
                     .fill(fill)
                     .overlay(RoundedRectangle(kCornerRadius - kBorderInset)
                                  .stroke(Color::white(borderAlpha), StrokeStyle{kBorderWidth})
                                  .padding(kBorderInset));
  return HStack(Alignment::center(), kSpacing, std::move(row))
      .frame(FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded))
      .background(std::move(capsule))
      .allowsHitTesting(false);
}

PixelImage DictationPanelView::render(double scale) {
  ++renderCount_;
  layoutIfNeeded();
  PixelImage image = view_.render(scale);
  const PlacedView* slot = findKeyed(view_.placed(), kWaveformKey);
  if (slot == nullptr || waveform_.mode() == DictationWaveformView::Mode::stopped) return image;
  // The bars are drawn as the waveform stands now, over the row laid out at the last state change.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      image.bytes.data(), CAIRO_FORMAT_ARGB32, image.width, image.height, static_cast<int>(image.stride));
  cairo_t* cairo = cairo_create(surface);
  // The renderer draws at 1 where the scale makes no sense; so do the bars.
  const double pixelsPerPoint = std::isfinite(scale) && scale > 0 ? scale : 1;
  cairo_scale(cairo, pixelsPerPoint, pixelsPerPoint);
  waveform_.draw(cairo, slot->frame, view_.appearance());
  cairo_destroy(cairo);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace zorvat
