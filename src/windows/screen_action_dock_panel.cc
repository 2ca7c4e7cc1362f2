#include "windows/screen_action_dock_panel.h"

namespace zorvat {

// The dock's window, phases and editor arrive with the task windows; until then it shows nothing.

ScreenActionDockPanel& ScreenActionDockPanel::shared() {
  static ScreenActionDockPanel& instance = *new ScreenActionDockPanel;
  return instance;
}

void ScreenActionDockPanel::showCapturing(const std::string& /*requestId*/, std::int64_t /*screenId*/,
                                          const std::string& /*appLabel*/) {}

void ScreenActionDockPanel::update(const std::string& /*requestId*/, std::int64_t /*screenId*/,
                                   const std::string& /*phase*/, const std::string& /*scopeLabel*/,
                                   const std::string& /*appLabel*/, const std::optional<std::string>& /*message*/,
                                   const std::vector<ScreenTaskDockCandidate>& /*candidates*/) {}

void ScreenActionDockPanel::synthesizePrimary() {}

void ScreenActionDockPanel::teardown() {}

}  // namespace zorvat
