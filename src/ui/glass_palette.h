#pragma once
// The shared colours and corner radius of every floating card. Each colour is opaque; the cards
// make translucent variants with Color::opacity.

#include "ui/color.h"

namespace zorvat {

struct TavroActionGlassPalette {
  static constexpr double cornerRadius = 14;
  static constexpr Color tint = Color::rgb(0.055, 0.07, 0.082);
  static constexpr Color stroke = Color::rgb(0.34, 0.86, 0.82);
  static constexpr Color strokeMuted = Color::rgb(0.5, 0.55, 0.58);
  static constexpr Color accent = Color::rgb(0.29, 0.85, 0.77);
  static constexpr Color accentStrong = Color::rgb(0.19, 0.79, 0.62);
  static constexpr Color activeStage = Color::rgb(0.91, 0.99, 0.98);
};

}  // namespace zorvat
