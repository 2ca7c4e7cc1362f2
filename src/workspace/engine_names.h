#pragma once
// Every name the apply engine creates in a workspace: the temporaries and backups of file changes,
// directory backups, and the fresh names under which a backup or a file being rolled back is
// isolated before it is proven and deleted. Each ends in a new random UUID, so no other process
// can know a name before the engine creates it, and each begins with the reserved prefix that
// scans and recovery recognise.

#include <cstddef>
#include <string>
#include <string_view>

#include "workspace/apply_protocol.h"
#include "workspace/root.h"

namespace zorvat::workspace::EngineNames {

// "zorvat-do-a-task-" + apply_attempt_id + "-" + index + "-" + kind + "-" + UUID. The temporary of
// an added or modified file is "." + token in the destination's folder.
std::string token(const DoATaskWorkspaceNativeCommand& command, std::size_t index, std::string_view kind);

// The backup of a deleted file: the root's path, "/." and the token of kind "deleted".
std::string deletedBackupPath(const DoATaskWorkspaceRoot& root, std::string_view token);

// The backup of an obsolete directory, directly in the root whatever the directory's depth.
std::string directoryBackupPath(const DoATaskWorkspaceRoot& root);

// Where an added file is isolated before rollback deletes it, directly in the root.
std::string rollbackIsolationPath(const DoATaskWorkspaceRoot& root);

// A fresh cleanup name (a single component) in a backup's own folder.
std::string cleanupName();

// Where recovery isolates a temporary the apply never recorded as installed, beside it: derived
// from the temporary's own name (a single component), so that a recovery stopped after the move
// finds the file again and proves it before deleting it.
std::string recoveryIsolationName(std::string_view temporaryName);

}  // namespace zorvat::workspace::EngineNames
