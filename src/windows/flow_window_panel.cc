#include "windows/flow_window_panel.h"

#include "wire/not_built.h"

namespace zorvat {

// The card, its final-paste state machine and its approval path arrive with the task windows;
// until then every call that would show or paste says so, and hide has nothing to close.

void FlowWindowPanel::show(const std::string&, const OverlayCommand::Point&, const std::string&,
                           const std::vector<FlowStep>&, const std::string&, const std::optional<std::string>&,
                           const std::optional<FlowGrounding>&, bool, bool) {
  reportNotBuilt(events_, "FlowWindowPanel.show");
}

void FlowWindowPanel::showFinalPastePreview(const ShowFinalPastePreviewCommand&) {
  reportNotBuilt(events_, "FlowWindowPanel.showFinalPastePreview");
}

void FlowWindowPanel::performFinalPaste(const PerformFinalPasteCommand&) {
  reportNotBuilt(events_, "FlowWindowPanel.performFinalPaste");
}

void FlowWindowPanel::synthesizeFinalPasteApproval(const SynthesizeFinalPasteApprovalCommand&) {
  reportNotBuilt(events_, "FlowWindowPanel.synthesizeFinalPasteApproval");
}

void FlowWindowPanel::synthesizePrimaryAction() { reportNotBuilt(events_, "FlowWindowPanel.synthesizePrimaryAction"); }

void FlowWindowPanel::hide(const std::string&) {}

}  // namespace zorvat
