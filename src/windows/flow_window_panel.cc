#include "windows/flow_window_panel.h"

namespace zorvat {

// The card, its final-paste state machine and its approval path arrive with the task windows;
// until then the window never shows.

FlowWindowPanel& FlowWindowPanel::shared() {
  static FlowWindowPanel& instance = *new FlowWindowPanel;
  return instance;
}

void FlowWindowPanel::show(const std::string& /*requestId*/, const OverlayCommand::Point& /*anchor*/,
                           const std::string& /*title*/, const std::vector<FlowStep>& /*steps*/,
                           const std::string& /*primaryLabel*/, const std::optional<std::string>& /*draftBody*/,
                           const std::optional<FlowGrounding>& /*grounding*/, bool /*saveEnabled*/,
                           bool /*executeEmptyPlan*/) {}

void FlowWindowPanel::showFinalPastePreview(const ShowFinalPastePreviewCommand& /*command*/) {}

void FlowWindowPanel::performFinalPaste(const PerformFinalPasteCommand& /*command*/) {}

void FlowWindowPanel::synthesizeFinalPasteApproval(const SynthesizeFinalPasteApprovalCommand& /*command*/) {}

void FlowWindowPanel::synthesizePrimaryAction() {}

void FlowWindowPanel::hide(const std::string& /*reason*/) {}

}  // namespace zorvat
