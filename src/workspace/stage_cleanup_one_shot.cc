#include "workspace/stage_cleanup_one_shot.h"

#include "workspace/mode_flags.h"

namespace zorvat {

// Until the mode is built it refuses after its own argument check and writes nothing.
std::int32_t DoATaskWorkspaceStageCleanupOneShot::run(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& /*process*/) {
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::cleanStage)) return kDoATaskWorkspaceExitRefused;
  return kDoATaskWorkspaceExitRefused;
}

}  // namespace zorvat
