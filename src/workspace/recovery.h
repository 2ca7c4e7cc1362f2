#pragma once
// Recovery of an interrupted apply attempt from its journal. An attempt journalled as applied is
// completed once the workspace is proven to hold the reviewed change set (or the approved
// baseline); any other attempt is undone operation by operation, each undo proven by identity. What
// someone else changed meanwhile is theirs: an operation whose path no longer holds the engine's
// object is left as found with its backup kept, and the attempt settles (journal removed) as
// reverted, cancelled, applied or, with something left, uncertain. Completing stands on the
// reviewed stage; undoing needs only the journal and the workspace, so an attempt whose stage is
// gone, emptied, made again or written to is undone, never completed, and its receipt says the
// stage did not match. What recovery cannot read or reach it refuses; the journal stays, so a
// later run can try again. Each run derives its work afresh from the journal and the folders, so a
// run stopped half-way (also by a crash inside recovery) can simply be repeated.
//
//   auto receipt = DoATaskWorkspaceApplyBroker::recover(fs, clock, command);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "workspace/apply_journal.h"
#include "workspace/apply_options.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/journal_operation.h"
#include "workspace/manifest_scan.h"
#include "workspace/output_records.h"
#include "workspace/root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

using JournalOperations = std::vector<DoATaskWorkspaceApplyJournalOperation>;

// Opens the three roots from the command's paths, loads the attempt's journal (none is
// `recoveryRequired`), completes an attempt journalled as applied or undoes any other, proves the
// result and removes the journal. `completed_at` is read from `clock`; every descriptor opened here
// is closed before it answers. Of `options` only the hashing workers are read.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> recover(FileSystem& fs, const Clock& clock,
                                                       const DoATaskWorkspaceNativeCommand& command,
                                                       const ApplyOptions& options = {});

// A root resolved by recovery or read-back, closed when the holder goes.
struct HeldRoot {
  DoATaskWorkspaceRoot root;
  OwnedDescriptor hold;
};
// resolveRoot, holding the result.
WorkspaceResult<HeldRoot> holdResolvedRoot(FileSystem& fs, const std::string& path, bool privateModeRequired,
                                           std::optional<int> inheritedDescriptor);
// verifyRoot, scan, verifyRoot.
WorkspaceResult<ManifestMap> scanBetweenRootChecks(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                   const IgnoreSet& ignoring, const HashWorkers& workers = {});

// The receipt of recovery and read-back: the authority's fields, both trees matched as approved,
// nothing left to reconcile; `completed_at` read from `clock`.
DoATaskWorkspaceNativeReceipt recoveryReceipt(const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
                                              const std::string& startedAt, std::string_view status,
                                              std::string_view finalState,
                                              std::optional<std::string_view> failureReason,
                                              std::int64_t appliedChanges, std::int64_t revertedChanges);

// What undoing a journal did.
struct JournalRollbackOutcome {
  std::int64_t reverted = 0;     // file changes (added, modified, deleted) undone now
  std::int64_t leftChanges = 0;  // file changes left as found
  std::size_t left = 0;          // operations left as found: file changes, folders, temporaries
  bool operator==(const JournalRollbackOutcome&) const = default;
};

// Undoes the journalled operations from last to first. An operation whose names hold objects the
// engine cannot prove its own (the user's edits) is left as found, its backup kept, and the walk
// goes on; one already undone, or never made, passes. An "added" file is undone only when it is
// the very copy its temporary recorded: any other object at its path, equal bytes or not, is
// someone else's. Temporaries and directories are never counted. `stage` is not touched.
WorkspaceResult<JournalRollbackOutcome> rollbackJournalOperations(FileSystem& fs, const JournalOperations& operations,
                                                                  const DoATaskWorkspaceRoot& source,
                                                                  const DoATaskWorkspaceRoot& stage);

// Once the workspace is proven in an approved state: deletes every leftover temporary and file
// backup after proving it, marks each deleted file backup cleaned in the journal, and removes the
// empty directory backups.
WorkspaceResult<void> cleanupRecoveryArtifacts(FileSystem& fs, const JournalOperations& operations,
                                               const DoATaskWorkspaceRoot& source,
                                               DoATaskWorkspaceApplyJournal& journal);

// Every temporary's path and every backup path of the operations, validated, plus the names under
// which recovery or rollback isolates them: what a scan of an interrupted workspace skips.
WorkspaceResult<IgnoreSet> recoveryArtifactPaths(const JournalOperations& operations);

// A folder (not a link) of the root's device, of the given device and inode when given;
// `recoveryRequired` otherwise. Stat failures pass through.
WorkspaceResult<void> verifyRecoveryDirectory(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                              std::optional<std::uint64_t> device, std::optional<std::uint64_t> inode);

// The file at the path has the expected digest, size and owner-execute flag; any failure is false.
bool fileMatches(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                 const DoATaskWorkspaceNativeManifestEntry& expected);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
