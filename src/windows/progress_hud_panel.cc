#include "windows/progress_hud_panel.h"

#include "shell/json_rpc.h"
#include "shell/overlay_event.h"

namespace zorvat {

namespace {

constexpr const char* kOpenIgnoredNotVisible = "synthesize_progress_open ignored: no progress HUD visible";

}  // namespace

// The panel's window, stages and timers arrive with the task windows; until then it is never
// visible, so an open request always gets the warning.

ProgressHudPanel& ProgressHudPanel::shared() {
  static ProgressHudPanel& instance = *new ProgressHudPanel;
  return instance;
}

void ProgressHudPanel::update(const std::string& /*requestId*/, const std::vector<FlowProgressItem>& /*items*/) {}

void ProgressHudPanel::synthesizeOpen() { JSONRPC::emit(OverlayEvent::Log{LogLevel::warn, kOpenIgnoredNotVisible}); }

void ProgressHudPanel::dismiss() {}

}  // namespace zorvat
