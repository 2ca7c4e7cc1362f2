#include "workspace/materialize_one_shot.h"

#include "workspace/mode_flags.h"

namespace zorvat {

// Until the mode is built it refuses after its own argument check and writes nothing.
std::int32_t DoATaskWorkspaceMaterializeOneShot::run(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& /*process*/) {
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::materialize)) return kDoATaskWorkspaceExitRefused;
  return kDoATaskWorkspaceExitRefused;
}

}  // namespace zorvat
