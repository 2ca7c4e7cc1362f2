#pragma once
// The apply's in-memory undo log, its rollback, and the deletion of backups. Every undo is guarded
// by the same identity and content proofs as the forward step; an operation whose path no longer
// holds the engine's object (someone edited, replaced, moved or chmodded it meanwhile) is left as
// it was found, with its backup kept, and the rollback goes on with the others. A backup is never
// deleted under the name it was found at: it is first moved to a fresh cleanup name, proven again
// and again to be the recorded object, and only then deleted; a backup that fails a proof is put
// back under its name.
//
// Paths are the source root's path, "/" and a portable path, as the apply builds them (a portable
// path alone is accepted too).

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/file_system.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/regular_backup_identity.h"
#include "workspace/root.h"

namespace zorvat::workspace {

// One completed workspace mutation of an apply.
struct DoATaskWorkspaceAppliedOperation {
  struct CreatedDirectory {
    std::string path;
    bool operator==(const CreatedDirectory&) const = default;
  };
  struct RemovedDirectory {
    std::string path;
    std::string backup;
    std::uint64_t device = 0;  // of the directory, seen before it was moved
    std::uint64_t inode = 0;
    bool operator==(const RemovedDirectory&) const = default;
  };
  struct Added {
    std::string path;
    DoATaskWorkspaceNativeManifestEntry expected;
    DoATaskWorkspaceApplyRegularBackupIdentity temporaryIdentity;  // the copy that was renamed to `path`
    bool operator==(const Added&) const = default;
  };
  struct Modified {
    std::string path;
    std::string backup;  // holds the old file
    DoATaskWorkspaceNativeManifestEntry before;
    DoATaskWorkspaceNativeManifestEntry after;
    DoATaskWorkspaceApplyRegularBackupIdentity backupIdentity;
    DoATaskWorkspaceApplyRegularBackupIdentity temporaryIdentity;  // the copy that became the new file
    bool operator==(const Modified&) const = default;
  };
  struct Deleted {
    std::string path;
    std::string backup;
    DoATaskWorkspaceNativeManifestEntry before;
    DoATaskWorkspaceApplyRegularBackupIdentity backupIdentity;
    bool operator==(const Deleted&) const = default;
  };

  std::variant<CreatedDirectory, RemovedDirectory, Added, Modified, Deleted> value;

  // Added, modified and deleted files count as changes; directories do not.
  bool isFileChange() const {
    return std::holds_alternative<Added>(value) || std::holds_alternative<Modified>(value) ||
           std::holds_alternative<Deleted>(value);
  }
  bool operator==(const DoATaskWorkspaceAppliedOperation&) const = default;
};

// In the order the mutations completed.
using UndoLog = std::vector<DoATaskWorkspaceAppliedOperation>;

namespace DoATaskWorkspaceApplyBroker {

// What a rollback did: the file changes it undid, and the operations it had to leave as it found
// them (each undo that could not prove its object; the errors themselves are dropped).
struct RollbackOutcome {
  std::int64_t reverted = 0;
  std::size_t left = 0;
  bool operator==(const RollbackOutcome&) const = default;
};

// Undoes the log from last to first. An operation that cannot be undone is left (its backup
// stays) and the walk goes on: what depends on it (the folder it lives in) refuses its own undo in
// turn. Each folder an undo changed is synced before the next undo. `stage` is not touched.
RollbackOutcome rollback(FileSystem& fs, const UndoLog& log, const DoATaskWorkspaceRoot& source,
                         const DoATaskWorkspaceRoot& stage);

// Deletes a file backup once proven (`allowDeletion`), or runs every proof and puts it back under
// its name, failing with `recoveryRequired` (no deletion allowed). Before the isolation rename the
// errors are the proofs' own or `applyFailed`; after it, `applyFailed` (deletion allowed) or
// `recoveryRequired`.
WorkspaceResult<void> cleanupRegularBackup(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                           const DoATaskWorkspaceNativeManifestEntry& expected,
                                           const DoATaskWorkspaceApplyRegularBackupIdentity& identity,
                                           bool allowDeletion);
// Deletes an empty directory backup of the recorded device and inode; every failure is `applyFailed`.
WorkspaceResult<void> cleanupDirectoryBackup(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                             std::uint64_t expectedDevice, std::uint64_t expectedInode);

// Same device, inode, owner, group, permission bits, link count, size and modification time.
bool sameCleanupObject(const struct stat& a, const struct stat& b);
// True when the open directory holds no entry; false when it cannot be read. The descriptor stays
// open and its offset unchanged.
bool isEmptyDirectoryDescriptor(FileSystem& fs, int descriptor);

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
