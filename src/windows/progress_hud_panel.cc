#include "windows/progress_hud_panel.h"

#include "wire/not_built.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr const char* kOpenIgnoredNotVisible = "synthesize_progress_open ignored: no progress HUD visible";

}  // namespace

// The panel's window, stages and timers arrive with the task windows; until then it is never
// visible, so an open request always gets the warning and a dismissal has nothing to hide.

void ProgressHudPanel::update(const std::string& /*requestId*/, const std::vector<FlowProgressItem>& items) {
  if (!items.empty()) reportNotBuilt(events_, "ProgressHudPanel.update");
}

void ProgressHudPanel::synthesizeOpen() { events_.emit(OverlayEvent::Log{LogLevel::warn, kOpenIgnoredNotVisible}); }

void ProgressHudPanel::dismiss() {}

}  // namespace zorvat
