#pragma once
// The one-shot mode DoATaskWorkspaceMaterializeOneShot: copies the workspace folder held on
// descriptor 3 into the empty private stage held on descriptor 4 and writes the materialisation
// line (the workspace's manifest). It reads no standard input.

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/mode_process.h"

namespace zorvat::workspace::DoATaskWorkspaceMaterializeOneShot {

// The longest materialisation line written, line feed included.
inline constexpr std::size_t kMaxLineBytes = 67'108'864;

// Needs exactly the materialize flag, the materialize switch and the descriptor list "3,4".
// Returns the exit status (mode_process.h); on 2 nothing was written.
std::int32_t run(const std::vector<std::string>& arguments, ModeProcess& process);

}  // namespace zorvat::workspace::DoATaskWorkspaceMaterializeOneShot
