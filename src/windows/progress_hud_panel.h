#pragma once
// The progress heads-up panel: follows the stages of a running task in the top-right corner of
// the screen. One controller for the process, main thread only.

#include <string>
#include <vector>

#include "wire/event_sink.h"
#include "wire/overlay_command_items.h"

namespace zorvat {

class ProgressHudPanel {
 public:
  explicit ProgressHudPanel(EventSink& events) : events_(events) {}
  ProgressHudPanel(const ProgressHudPanel&) = delete;
  ProgressHudPanel& operator=(const ProgressHudPanel&) = delete;

  // Shows, refreshes or (for an empty list) hides the panel for the request's stages.
  void update(const std::string& requestId, const std::vector<FlowProgressItem>& items);
  // Acts as a click on a stage row: "flow_action" "open" when the panel is visible, else a warning.
  void synthesizeOpen();
  // Hides and resets the panel; writes nothing.
  void dismiss();

 private:
  EventSink& events_;
};

}  // namespace zorvat
