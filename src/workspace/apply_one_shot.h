#pragma once
// The one-shot mode DoATaskWorkspaceApplyOneShot, in its two forms:
//   - apply (`--do-a-task-workspace-apply`): reads one native apply command, applies it to the
//     workspace held on descriptor 3 from the private stage on 4 (its parent on 5), writes the
//     "apply_started" line when the first workspace change begins and the receipt at the end;
//   - recover (`--do-a-task-workspace-apply-recover`): reads the same command, settles what an
//     interrupted attempt left behind from its journal (roots opened from the command's paths, no
//     inherited descriptor) and writes the receipt.
// Status 0 exactly when the last line was written; 2 for every refusal and failure, after which
// nothing further is written. Nothing is ever written to standard error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/mode_process.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyOneShot {

// The command line with its line feed; standard input is read in requests of the second size.
inline constexpr std::size_t kMaxInputBytes = 8'388'608;
inline constexpr std::size_t kInputRequestBytes = 65'536;

// The workspace grant revision: one or more ASCII digits, at most 2^63-1, at least 1; leading
// zeros are allowed ("0007" is 7). None for anything else.
std::optional<std::int64_t> parseGrantRevision(std::string_view text);

// Accepts exactly the apply flag or exactly the apply-recover flag. Returns the exit status (mode_process.h).
std::int32_t run(const std::vector<std::string>& arguments, ModeProcess& process);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyOneShot
