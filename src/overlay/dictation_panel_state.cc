/*
 * Stores each new value before telling the observers, so one that reads the state during the call
 * sees it.
 */
#include "overlay/dictation_panel_state.h"

#include <utility>

namespace zorvat {

void DictationPanelState::setWaveformHidden(bool hidden) {
  waveformHidden_ = hidden;
  notifyChanged();
}

void DictationPanelState::setLabel(std::string text, DictationPanelColor color) {
  labelText_ = std::move(text);
  labelColor_ = color;
  notifyChanged();
}

void DictationPanelState::setLabelHidden(bool hidden) {
  labelHidden_ = hidden;
  notifyChanged();
}

void DictationPanelState::setLabelOpacity(double opacity, std::optional<PanelAnimation> fade) {
  labelOpacity_ = opacity;
  // A call without a fade clears the previous one, so an old animation is not applied to a new
  // opacity.
  labelFade_ = fade;
  notifyChanged();
}

}  // namespace zorvat
