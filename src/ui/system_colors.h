#pragma once
// Fixed stand-ins for the platform's system colours, one set per appearance, so that a panel
// looks the same on every machine. They sit beside TavroActionGlassPalette (glass_palette.h).

#include "ui/color.h"

namespace zorvat {

struct SystemColors {
  Color label;
  Color secondaryLabel;
  Color controlAccent;
  Color red;
  Color orange;
  Color windowBackground;
  // Behind the selected text of a focused editor.
  Color selectedTextBackground;
  // The heads-up material: panels draw a flat translucent fill where the platform would blur.
  Color hudMaterial;
  // The knob of a scroll view's overlay indicator.
  Color scrollIndicator;
};

const SystemColors& systemColors(Appearance appearance);

}  // namespace zorvat
