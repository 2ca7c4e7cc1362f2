/*
 * Creates and removes the folders that applying a change set calls for, and clears the backups
 * afterwards. ensureParentDirectories makes missing folders above a path,
 * removeObsoleteDirectories moves unwanted ones to backup names, and cleanupBackups walks the undo
 * log over what was set aside. Each folder change keeps one order: recordMutation, the file system
 * call, the entry in operations, the sync of the parents. A failure returns at once, with the
 * changes made so far listed in operations.
 */
#include "workspace/apply_directories.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "workspace/engine_names.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

namespace {

constexpr mode_t kFolderMode = 0700;
// O_NOFOLLOW refuses a symbolic link as the last component and O_DIRECTORY anything but a
// directory, so such a swap makes the open fail instead of leading elsewhere.
constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// The device test keeps the work on the root's own file system: a mount point of another one is
// refused, and a rename could not cross that border anyway.
bool isDirectoryOfRoot(const struct stat& status, const DoATaskWorkspaceRoot& root) {
  return S_ISDIR(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == root.device;
}

// Splits at slashes and drops empty pieces: "a//b/" gives a and b, and an empty path gives none.
// The views point into path, so its text has to outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return pieces;
}

// The directory at `path`, opened and proven to be the one seen (same device and inode) and empty.
WorkspaceResult<OwnedDescriptor> openEmptyDirectory(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                    const std::string& path, const struct stat& seen) {
  auto opened = openRelativeFile(fs, root, path, kFolderOpenFlags, 0);
  if (!opened) return Failure(opened.error());
  const auto look = fs.fstat(opened->get());
  // A failed fstat counts as changed too. The comparison covers the gap between the earlier look
  // at the path and this open, in which another directory could have taken the name.
  if (!look || look->st_dev != seen.st_dev || look->st_ino != seen.st_ino)
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  if (!isEmptyDirectoryDescriptor(fs, opened->get())) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  return std::move(*opened);
}

WorkspaceResult<void> removeObsoleteDirectory(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                              const DoATaskWorkspaceNativeManifestEntry& entry,
                                              const RecordMutation& recordMutation, UndoLog& operations) {
  const std::string& path = entry.portable_path;
  const auto status = statRelative(fs, root, path);
  if (!status) return Failure(status.error());
  if (!isDirectoryOfRoot(*status, root)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  const std::string backupPath = EngineNames::directoryBackupPath(root);
  const std::string backup = portable(root, backupPath);
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(backup)) {
    return Failure(ProtocolFailure{std::string(ApplyProtocolReason::kPath)});
  }
  if (auto absent = ensureAbsent(fs, root, backup); !absent) return absent;
  // The change set has already moved the directory's files aside: anything left in it is the
  // user's, and a directory holding it is never moved.
  if (auto empty = openEmptyDirectory(fs, root, path, *status); !empty) return Failure(empty.error());

  DoATaskWorkspaceApplyJournalOperation operation;
  operation.kind = std::string(Wire::kOperationKindRemovedDirectory);
  operation.portable_path = path;
  operation.backup_portable_path = backup;
  operation.before = entry;
  operation.directory_device = static_cast<std::uint64_t>(status->st_dev);
  operation.directory_inode = static_cast<std::uint64_t>(status->st_ino);
  // Recorded before the move, so a failure here leaves the directory where it was and adds nothing
  // to operations.
  if (auto recorded = recordMutation(operation); !recorded) return recorded;

  // Proven again after the journal step, and held across the move to prove what was moved.
  auto held = openEmptyDirectory(fs, root, path, *status);
  if (!held) return Failure(held.error());
  if (auto moved = renameExclusive(fs, root, path, backup); !moved) return moved;
  // Entered as soon as the move has happened, before the sync and the final proof, so that a
  // failure in either still finds it in the undo log.
  operations.push_back({DoATaskWorkspaceAppliedOperation::RemovedDirectory{
      root.path + "/" + path, backupPath, *operation.directory_device, *operation.directory_inode}});
  if (auto synced = syncRelativeParents(fs, root, {path, backup}); !synced) return synced;
  const auto moved = statRelative(fs, root, backup);
  // held follows the directory itself, not its name, through the rename. This catches both a
  // different directory at the backup path and a file added between the last emptiness check and
  // the move.
  if (!moved || moved->st_dev != status->st_dev || moved->st_ino != status->st_ino ||
      !isEmptyDirectoryDescriptor(fs, held->get())) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  return {};
}

}  // namespace

WorkspaceResult<void> ensureParentDirectories(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                              std::string_view portablePath, const ManifestMap& staged,
                                              const RecordMutation& recordMutation, UndoLog& operations) {
  const auto pieces = components(portablePath);
  std::string prefix;
  // Stops before the last piece, which is the entry itself: for "a/b/c.txt" prefix becomes a, then
  // a/b. Adding to i instead of subtracting from the size keeps an empty list from wrapping round
  // to a huge bound.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (!prefix.empty()) prefix += '/';
    prefix += pieces[i];
    const auto status = statRelative(fs, root, prefix);
    if (status) {
      if (!isDirectoryOfRoot(*status, root)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
      continue;
    }
    // Only ENOENT means the folder is missing; any other error, such as EACCES, leaves its state
    // unknown and stops the work.
    if (status.error().posixCode() != ENOENT) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    // A missing folder is created only if the staged manifest lists it as a directory.
    const auto entry = staged.find(prefix);
    if (entry == staged.end() || entry->second.kind != Wire::kEntryKindDirectory) {
      return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    }
    DoATaskWorkspaceApplyJournalOperation operation;
    operation.kind = std::string(Wire::kOperationKindCreatedDirectory);
    operation.portable_path = prefix;
    operation.after = entry->second;
    if (auto recorded = recordMutation(operation); !recorded) return recorded;
    if (auto made = mkdirRelative(fs, root, prefix, kFolderMode); !made) return made;
    operations.push_back({DoATaskWorkspaceAppliedOperation::CreatedDirectory{root.path + "/" + prefix}});
    // Synced before the loop goes one level deeper, so a child is not made until its parent's sync
    // has succeeded.
    if (auto synced = syncRelativeParent(fs, root, prefix); !synced) return synced;
  }
  return {};
}

WorkspaceResult<void> removeObsoleteDirectories(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                const ManifestMap& baseline, const ManifestMap& staged,
                                                const RecordMutation& recordMutation, UndoLog& operations) {
  std::vector<const DoATaskWorkspaceNativeManifestEntry*> obsolete;
  for (const auto& [path, entry] : baseline) {
    if (entry.kind == Wire::kEntryKindDirectory && !staged.contains(path)) obsolete.push_back(&entry);
  }
  // Children before their parents, so that each directory is empty when it is moved; paths break
  // ties so that the order does not depend on the map's.
  std::sort(obsolete.begin(), obsolete.end(), [](const auto* a, const auto* b) {
    const std::size_t depthA = components(a->portable_path).size();
    const std::size_t depthB = components(b->portable_path).size();
    // With a, a/b, a/d and a/b/c the order is a/b/c, a/b, a/d, a: depth 3, then depth 2 by path,
    // then depth 1.
    return depthA != depthB ? depthA > depthB : a->portable_path < b->portable_path;
  });
  for (const auto* entry : obsolete) {
    if (auto removed = removeObsoleteDirectory(fs, root, *entry, recordMutation, operations); !removed) {
      return removed;
    }
  }
  return {};
}

WorkspaceResult<void> cleanupBackups(FileSystem& fs, const UndoLog& operations, const DoATaskWorkspaceRoot& root,
                                     DoATaskWorkspaceApplyJournal& journal) {
  // The journal is told only after the cleanup succeeded, so a backup that could not be cleaned is
  // not marked as cleaned.
  auto cleanupFile = [&](const std::string& backupPath, const auto& before,
                         const auto& identity) -> WorkspaceResult<void> {
    const std::string backup = portable(root, backupPath);
    if (auto cleaned = cleanupRegularBackup(fs, backup, root, before, identity, true); !cleaned) return cleaned;
    return journal.markBackupCleaned(backup, identity);
  };
  for (const DoATaskWorkspaceAppliedOperation& operation : operations) {
    // Starts as success, so an operation that set nothing aside, such as a created directory,
    // passes through.
    WorkspaceResult<void> step;
    if (const auto* modified = std::get_if<DoATaskWorkspaceAppliedOperation::Modified>(&operation.value)) {
      step = cleanupFile(modified->backup, modified->before, modified->backupIdentity);
    } else if (const auto* deleted = std::get_if<DoATaskWorkspaceAppliedOperation::Deleted>(&operation.value)) {
      step = cleanupFile(deleted->backup, deleted->before, deleted->backupIdentity);
    } else if (const auto* directory =
                   std::get_if<DoATaskWorkspaceAppliedOperation::RemovedDirectory>(&operation.value)) {
      step = cleanupDirectoryBackup(fs, portable(root, directory->backup), root, directory->device, directory->inode);
    }
    // The first failure ends the walk; backups later in the log stay untouched.
    if (!step) return step;
  }
  return {};
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
