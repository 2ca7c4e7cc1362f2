#pragma once
// The one-shot mode DoATaskWorkspaceApplyOneShot.

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/mode_process.h"

namespace zorvat::DoATaskWorkspaceApplyOneShot {

// Accepts exactly the apply flag or exactly the apply-recover flag. Returns the exit status (mode_process.h).
std::int32_t run(const std::vector<std::string>& arguments, DoATaskWorkspaceModeProcess& process);

}  // namespace zorvat::DoATaskWorkspaceApplyOneShot
