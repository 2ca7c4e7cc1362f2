#pragma once
// The directory steps around an apply's file changes, and the deletion of its backups once the
// attempt is marked applied. Creating and moving a directory are mutations: each is journalled
// through the gate before it happens, added to the undo log once it happened, and its folder is
// synced before anything further is journalled. Nothing here undoes its own work; a failure
// leaves what was done recorded for the transaction's rollback.

#include <string_view>

#include "platform/file_system.h"
#include "workspace/apply_journal.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/file_verification.h"
#include "workspace/rollback.h"
#include "workspace/root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// Creates, top-down and with mode 0700, the missing folders above a file about to be added; each
// must be a directory of the staged manifest. An existing folder must be a real directory of the
// root's device, else `invalidBoundary`.
WorkspaceResult<void> ensureParentDirectories(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                              std::string_view portablePath, const ManifestMap& staged,
                                              const RecordMutation& recordMutation, UndoLog& operations);

// Moves every baseline directory that has no staged entry to a backup name in the root, deepest
// first. A directory is moved only while it is empty: one that holds anything is `sourceChanged`
// (before anything is journalled for it, or after the move, which the rollback then undoes).
WorkspaceResult<void> removeObsoleteDirectories(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                const ManifestMap& baseline, const ManifestMap& staged,
                                                const RecordMutation& recordMutation, UndoLog& operations);

// Deletes the backups of the undo log, first to last, marking each file backup cleaned in the
// journal; the first failure stops it.
WorkspaceResult<void> cleanupBackups(FileSystem& fs, const UndoLog& operations, const DoATaskWorkspaceRoot& root,
                                     DoATaskWorkspaceApplyJournal& journal);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
