#include "workspace/apply_one_shot.h"

#include "workspace/mode_flags.h"

namespace zorvat {

// Until the engine is wired in, the mode refuses after its own argument check and writes nothing:
// a host never mistakes an unbuilt mode for a finished one.
std::int32_t DoATaskWorkspaceApplyOneShot::run(const std::vector<std::string>& arguments,
                                               DoATaskWorkspaceModeProcess& /*process*/) {
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::apply) &&
      !isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::applyRecover)) {
    return kDoATaskWorkspaceExitRefused;
  }
  return kDoATaskWorkspaceExitRefused;
}

}  // namespace zorvat
