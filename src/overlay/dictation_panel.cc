#include "overlay/dictation_panel.h"

#include "wire/not_built.h"

namespace zorvat {

// The capsule, its waveform and its timers arrive with the cursor overlay.

void DictationPanel::update(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                            const std::optional<std::string>&, std::optional<double>) {
  reportNotBuilt(events_, "DictationPanel.update");
}

void DictationPanel::showSignal(double, const std::string&, DictationPanelColor, bool) {
  reportNotBuilt(events_, "DictationPanel.showSignal");
}

// Never shown yet, so hiding has nothing to do.
void DictationPanel::hide() {}

}  // namespace zorvat
