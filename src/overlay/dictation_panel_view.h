#pragma once
// What the dictation panel shows: the heads-up material as a capsule (radius 23) with a thin white
// border, and centred in it a row of the waveform and the status label, 10 points apart; a hidden
// one takes no room. The row is a function of the panel's state (dictation_panel_state.h), built
// by the panel's view host (view_panel.h) again after a change of the state or of the display
// settings, as the platform redraws its system colours; the appearance is read at every build (the
// bars take the row's). The waveform's bars are drawn over the laid-out row at drawing time, so a
// sweep step costs no layout. The row takes no clicks. Main loop only.

#include "overlay/dictation_panel_state.h"
#include "overlay/dictation_waveform_view.h"
#include "platform/pixel_image.h"
#include "ui/color.h"
#include "ui/placed_view.h"
#include "ui/view.h"

namespace zorvat {

// The Increase Contrast and Reduce Transparency settings the material was made with: taken once,
// when the panel is made.
struct DictationPanelMaterial {
  bool increaseContrast = false;
  bool reduceTransparency = false;
};

// The capsule and its row as the state stands.
View DictationPanelView(const DictationPanelState& state, DictationPanelMaterial material, Appearance appearance);

// Draws the waveform's bars as they stand now over the row's waveform slot, in a picture of `row`
// drawn `scale` pixels per point; nothing when the row has no waveform or the bars are stopped.
void drawDictationWaveform(const DictationWaveformView& waveform, PixelImage& image, double scale,
                           const PlacedView& row, Appearance appearance);

}  // namespace zorvat
