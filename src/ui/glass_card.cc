/*
 * Builds the card's background out of ordinary views: a surface, which is one opaque fill or a
 * backdrop under a translucent tint, and a gradient stroke stacked after it. The card then sets
 * that stack behind its content through a background view, so the layers need no size of their own
 * and stretch to the content's frame. Appearance picks the colours and opacities, and nothing is
 * kept between calls.
 */
#include "ui/glass_card.h"

#include <utility>

#include "ui/glass_palette.h"
#include "ui/system_colors.h"

namespace zorvat {

namespace {

constexpr Color kLightOpaqueFill = Color::rgb(0.95, 0.97, 0.98);

View outline(Appearance appearance, double strokeWidth, double cornerRadius) {
  const bool dark = appearance == Appearance::dark;
  const LinearGradient gradient{
      .from = TavroActionGlassPalette::stroke.opacity(dark ? 0.82 : 0.72),
      .to = TavroActionGlassPalette::strokeMuted.opacity(dark ? 0.42 : 0.30),
      .start = UnitPoint::bottomLeading(),
      .end = UnitPoint::topTrailing(),
  };
  return RoundedRectangle(cornerRadius)
      .stroke(gradient,
              StrokeStyle{.lineWidth = strokeWidth, .cap = LineCap::butt, .join = LineJoin::miter, .miterLimit = 10});
}

}  // namespace

View NativeGlassBackdrop(const NativeGlassBackdropConfiguration& configuration, Appearance appearance) {
  return ColorView(systemColors(appearance).hudMaterial).clipShape(Shape::roundedRectangle(configuration.cornerRadius));
}

View NativeGlassCardBackground(Appearance appearance, double strokeWidth, double cornerRadius,
                               bool reduceTransparency) {
  const bool dark = appearance == Appearance::dark;
  View surface;
  if (reduceTransparency) {
    surface = RoundedRectangle(cornerRadius).fill(dark ? TavroActionGlassPalette::tint : kLightOpaqueFill);
  } else {
    // The backdrop rounds its own corners at its configuration's 14 points, so it is clipped again
    // at the card's radius: on a card of radius 20 the second clip cuts further in, and the
    // material ends on the same curve as the tint.
    surface = ZStack(Alignment::center(),
                     {
                         NativeGlassBackdrop(NativeGlassBackdropConfiguration::tavroAction(), appearance)
                             .clipShape(Shape::roundedRectangle(cornerRadius)),
                         RoundedRectangle(cornerRadius).fill(TavroActionGlassPalette::tint.opacity(dark ? 0.20 : 0.10)),
                     });
  }
  return ZStack(Alignment::center(), movedViews(std::move(surface), outline(appearance, strokeWidth, cornerRadius)))
      .allowsHitTesting(false)
      .accessibilityHidden();
}

View glassCard(View content, Appearance appearance, double strokeWidth, double cornerRadius, bool reduceTransparency) {
  return std::move(content).background(
      NativeGlassCardBackground(appearance, strokeWidth, cornerRadius, reduceTransparency), Alignment::center());
}

}  // namespace zorvat
