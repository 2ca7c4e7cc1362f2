#pragma once
// What the dictation panel shows beside its waveform: whether the waveform takes its place in the
// row, and the status label's text, colour, visibility and opacity, with how the last opacity
// change fades. The panel's controller moves it; the panel's view only reads it. Every setter
// tells the observers. Main loop only.

#include <optional>
#include <string>

#include "overlay/dictation_result.h"
#include "platform/panel_host.h"
#include "ui/observable.h"

namespace zorvat {

class DictationPanelState final : public Observable {
 public:
  DictationPanelState() = default;

  bool waveformHidden() const { return waveformHidden_; }
  const std::string& labelText() const { return labelText_; }
  DictationPanelColor labelColor() const { return labelColor_; }
  bool labelHidden() const { return labelHidden_; }
  double labelOpacity() const { return labelOpacity_; }
  // How the last opacity change fades in; none when it took its value at once.
  const std::optional<PanelAnimation>& labelFade() const { return labelFade_; }

  void setWaveformHidden(bool hidden);
  void setLabel(std::string text, DictationPanelColor color);
  void setLabelHidden(bool hidden);
  void setLabelOpacity(double opacity, std::optional<PanelAnimation> fade = std::nullopt);

 private:
  bool waveformHidden_ = false;
  std::string labelText_;
  DictationPanelColor labelColor_ = DictationPanelColor::label;
  bool labelHidden_ = false;
  double labelOpacity_ = 1;
  std::optional<PanelAnimation> labelFade_;
};

}  // namespace zorvat
