#pragma once
// The one-shot mode DoATaskWorkspaceStageCleanupOneShot: reads one stage-cleanup command naming
// the stage's leaf, empties the stage held on descriptor 4 inside its parent held on descriptor 3,
// and writes the stage-cleanup receipt.

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/mode_process.h"

namespace zorvat::workspace::DoATaskWorkspaceStageCleanupOneShot {

// Standard input is read in requests of this size; more than this many bytes in all is refused.
inline constexpr std::size_t kMaxInputBytes = 4'096;

// Needs exactly the clean-stage flag, the stage-cleanup switch and the descriptor list "3,4".
// Returns the exit status (mode_process.h); on 2 nothing was written.
std::int32_t run(const std::vector<std::string>& arguments, ModeProcess& process);

}  // namespace zorvat::workspace::DoATaskWorkspaceStageCleanupOneShot
