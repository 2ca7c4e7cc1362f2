#pragma once
// The glass look every floating card shares: the platform's heads-up material behind the card
// (drawn as a flat translucent fill, since nothing here blurs what lies behind a window) under a
// faint tint, or an opaque fill when the user reduces transparency, and over either a thin
// gradient outline. The whole background takes no clicks or hovers; they reach the card's content.
//
//   glassCard(std::move(content), appearance, 1, TavroActionGlassPalette::cornerRadius,
//             preferences.shouldReduceTransparency())

#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

// How the card's material view is set up. The platform's heads-up material, its blending and its
// emphasis are not drawn here (the backdrop is a flat fill), so only the layer's radius is kept:
// 14 points whatever the card's own radius (the card's clip hides the difference).
struct NativeGlassBackdropConfiguration {
  double cornerRadius = 14;

  static constexpr NativeGlassBackdropConfiguration tavroAction() { return {}; }
};

// The material view of a configuration, filling its frame.
View NativeGlassBackdrop(const NativeGlassBackdropConfiguration& configuration, Appearance appearance);

// The card's background alone, to lay behind content of the card's size.
View NativeGlassCardBackground(Appearance appearance, double strokeWidth, double cornerRadius, bool reduceTransparency);

// `content` with the glass card behind it, taking exactly the content's frame.
View glassCard(View content, Appearance appearance, double strokeWidth, double cornerRadius, bool reduceTransparency);

}  // namespace zorvat
