#pragma once
// The flow window: shows a plan or draft card near a screen point, and the final-paste preview
// whose approval it drives. One controller for the process, main thread only.

#include <optional>
#include <string>
#include <vector>

#include "wire/final_paste_protocol.h"
#include "wire/event_sink.h"
#include "wire/overlay_command.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class FlowWindowPanel {
 public:
  explicit FlowWindowPanel(EventSink& events) : events_(events) {}
  FlowWindowPanel(const FlowWindowPanel&) = delete;
  FlowWindowPanel& operator=(const FlowWindowPanel&) = delete;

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
  EventSink& events_;
};

}  // namespace zorvat
