#pragma once
// The flow window: shows a plan or draft card near a screen point, and the final-paste preview
// whose approval it drives. One controller for the process, main thread only.

#include <optional>
#include <string>
#include <vector>

#include "delivery/final_paste_protocol.h"
#include "shell/overlay_command.h"
#include "shell/overlay_command_items.h"

namespace zorvat {

class FlowWindowPanel {
 public:
  static FlowWindowPanel& shared();

  void show(const std::string& requestId, const OverlayCommand::Point& anchor, const std::string& title,
            const std::vector<FlowStep>& steps, const std::string& primaryLabel,
            const std::optional<std::string>& draftBody, const std::optional<FlowGrounding>& grounding,
            bool saveEnabled, bool executeEmptyPlan);
  void showFinalPastePreview(const ShowFinalPastePreviewCommand& command);
  // Always answers with "final_paste_result".
  void performFinalPaste(const PerformFinalPasteCommand& command);
  void synthesizeFinalPasteApproval(const SynthesizeFinalPasteApprovalCommand& command);
  void synthesizePrimaryAction();
  // Closes the card; "panel_dismissed" only when it was visible and unanswered.
  void hide(const std::string& reason);

 private:
  FlowWindowPanel() = default;
};

}  // namespace zorvat
