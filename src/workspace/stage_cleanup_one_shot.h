#pragma once
// The one-shot mode DoATaskWorkspaceStageCleanupOneShot.

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/mode_process.h"

namespace zorvat::DoATaskWorkspaceStageCleanupOneShot {

// Accepts exactly the clean-stage flag. Returns the exit status (mode_process.h).
std::int32_t run(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& process);

}  // namespace zorvat::DoATaskWorkspaceStageCleanupOneShot
