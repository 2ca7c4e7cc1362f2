#pragma once
// Colours of the views: sRGB components and an opacity, each in 0 to 1, straight (not
// premultiplied) alpha.

namespace zorvat {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static constexpr Color rgb(double r, double g, double b) { return {r, g, b, 1}; }
  static constexpr Color white(double opacity = 1) { return {1, 1, 1, opacity}; }
  static constexpr Color black(double opacity = 1) { return {0, 0, 0, opacity}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  // The same colour with its opacity multiplied by `factor`, as a view's opacity modifier does.
  constexpr Color opacity(double factor) const { return {red, green, blue, alpha * factor}; }

  bool operator==(const Color&) const = default;
};

// The system appearance a view is drawn for; anything that is not dark counts as light.
enum class Appearance { dark, light };

}  // namespace zorvat
