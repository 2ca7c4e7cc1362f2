#include "windows/screen_action_dock_panel.h"

#include "wire/not_built.h"

namespace zorvat {

// The dock's window, phases and editor arrive with the task windows; until then every showing
// call says so, and the dock only keeps the request it follows.

void ScreenActionDockPanel::showCapturing(const std::string& requestId, std::int64_t, const std::string&) {
  currentRequestId_ = requestId;
  reportNotBuilt(events_, "ScreenActionDockPanel.showCapturing");
}

void ScreenActionDockPanel::update(const std::string& requestId, std::int64_t, const std::string&, const std::string&,
                                   const std::string&, const std::optional<std::string>&,
                                   const std::vector<ScreenTaskDockCandidate>&) {
  if (!currentRequestId_) currentRequestId_ = requestId;
  reportNotBuilt(events_, "ScreenActionDockPanel.update");
}

void ScreenActionDockPanel::synthesizePrimary() { reportNotBuilt(events_, "ScreenActionDockPanel.synthesizePrimary"); }

void ScreenActionDockPanel::teardown() { currentRequestId_.reset(); }

void ScreenActionDockPanel::teardownIfServing(const std::string& requestId) {
  if (currentRequestId_ == requestId) teardown();
}

}  // namespace zorvat
