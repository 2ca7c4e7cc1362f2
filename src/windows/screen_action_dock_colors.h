#pragma once
// The dock's own colours, one set per appearance; the card's glass and the palette's accents come
// from the glass look (glass_palette.h).

#include "ui/color.h"
#include "ui/glass_palette.h"
#include "ui/system_colors.h"

namespace zorvat {

struct ScreenActionDockColors {
  Color strongText;     // titles, status, the empty-state heading, objectives, the editor's text
  Color mutedText;      // the app name, glyphs, chips, evidence, help, footer notes
  Color labelGreen;     // the scope chip, candidate numbers, "Tell Zorvat what to do"
  Color rowBackground;  // candidate rows, chips, the editor's box
  Color rowStroke;      // the candidate rows' outline
  Color orange;         // the platform's orange: errors, open decisions, a refused submission

  static ScreenActionDockColors of(Appearance appearance) {
    const Color orange = systemColors(appearance).orange;
    if (appearance == Appearance::dark) {
      return {Color::white(),
              Color::white(0.67),
              TavroActionGlassPalette::accent,
              Color::rgb(0.08, 0.19, 0.16).opacity(0.78),
              TavroActionGlassPalette::accent.opacity(0.16),
              orange};
    }
    return {Color::rgb(0.05, 0.06, 0.08),
            Color::black(0.58),
            Color::rgb(0.03, 0.38, 0.29),
            TavroActionGlassPalette::activeStage.opacity(0.72),
            TavroActionGlassPalette::accentStrong.opacity(0.18),
            orange};
  }
};

}  // namespace zorvat
