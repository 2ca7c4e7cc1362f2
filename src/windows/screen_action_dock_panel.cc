#include "windows/screen_action_dock_panel.h"

#include "wire/not_built.h"

namespace zorvat {

// The dock's window, phases and editor arrive with the task windows; until then every showing
// call says so, and teardown has nothing to close.

void ScreenActionDockPanel::showCapturing(const std::string&, std::int64_t, const std::string&) {
  reportNotBuilt(events_, "ScreenActionDockPanel.showCapturing");
}

void ScreenActionDockPanel::update(const std::string&, std::int64_t, const std::string&, const std::string&,
                                   const std::string&, const std::optional<std::string>&,
                                   const std::vector<ScreenTaskDockCandidate>&) {
  reportNotBuilt(events_, "ScreenActionDockPanel.update");
}

void ScreenActionDockPanel::synthesizePrimary() { reportNotBuilt(events_, "ScreenActionDockPanel.synthesizePrimary"); }

void ScreenActionDockPanel::teardown() { currentRequestId.reset(); }

}  // namespace zorvat
