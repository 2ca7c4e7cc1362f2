/*
 * Maps a side-effect code twice, once to a word and once to a pair of colours, and joins the two
 * in a small capsule. The mappings are separate chains of comparisons, so a new code has to be
 * added to both.
 */
#include "windows/side_effect_chip.h"

namespace zorvat {

namespace {

struct ChipColors {
  Color text;
  Color fill;
};

ChipColors chipColors(std::string_view sideEffect, Appearance colorScheme) {
  const bool dark = colorScheme == Appearance::dark;
  if (sideEffect == "no_undo") {
    return dark ? ChipColors{Color::rgb(1.0, 0.86, 0.7), Color::rgb(0.36, 0.24, 0.06)}
                : ChipColors{Color::rgb(0.55, 0.3, 0.0), Color::rgb(1.0, 0.92, 0.78)};
  }
  if (sideEffect == "reversible") {
    return dark ? ChipColors{Color::rgb(0.74, 0.92, 0.78), Color::rgb(0.12, 0.26, 0.16)}
                : ChipColors{Color::rgb(0.1, 0.42, 0.2), Color::rgb(0.86, 0.96, 0.88)};
  }
  // "read" and unknown codes share these neutral colours; only the label tells them apart.
  return dark ? ChipColors{Color::rgb(0.78, 0.82, 0.9), Color::rgb(0.18, 0.2, 0.26)}
              : ChipColors{Color::rgb(0.28, 0.32, 0.42), Color::rgb(0.9, 0.92, 0.96)};
}

}  // namespace

std::string sideEffectChipLabel(std::string_view sideEffect) {
  if (sideEffect == "read") {
    return "Reads";
  }
  if (sideEffect == "reversible") {
    return "Undoable";
  }
  if (sideEffect == "no_undo") {
    return "No undo";
  }
  // An unknown code is shown as it came, and an empty one gives a capsule without text.
  return std::string(sideEffect);
}

View SideEffectChip(std::string_view sideEffect, Appearance colorScheme) {
  const ChipColors colors = chipColors(sideEffect, colorScheme);
  return Text(sideEffectChipLabel(sideEffect))
      .font({9, FontWeight::semibold})
      .foregroundColor(colors.text)
      .padding(EdgeInsets::symmetric(6, 2))
      .background(Capsule().fill(colors.fill))
      .fixedSize();
}

}  // namespace zorvat
