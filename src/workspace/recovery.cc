#include "workspace/recovery.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <set>
#include <string>
#include <utility>

#include "base/timestamp.h"
#include "workspace/apply_transaction.h"
#include "workspace/engine_names.h"
#include "workspace/file_verification.h"
#include "workspace/portable_path.h"
#include "workspace/rollback.h"
#include "workspace/wire.h"
#include "workspace/workspace_lock.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

namespace {

bool within(const std::string& path, const std::string& folder) { return path.starts_with(folder + "/"); }

WorkspaceResult<void> requirePortable(std::string_view path) {
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(path)) {
    return Failure(ProtocolFailure{std::string(ApplyProtocolReason::kPath)});
  }
  return {};
}

WorkspaceResult<void> requirePaths(const DoATaskWorkspaceApplyJournalOperation& operation) {
  if (auto valid = requirePortable(operation.portable_path); !valid) return valid;
  if (operation.backup_portable_path) return requirePortable(*operation.backup_portable_path);
  return {};
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string leafOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string inFolder(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

std::string recoveryIsolationPath(std::string_view temporary) {
  return inFolder(folderOf(temporary), EngineNames::recoveryIsolationName(leafOf(temporary)));
}

bool locatorHolds(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                  const DoATaskWorkspaceApplyRegularBackupIdentity& identity) {
  return static_cast<bool>(verifyRegularBackupLocator(fs, path, root, identity));
}

// --- Temporaries the apply never recorded as installed ---

// What the copy of a staged file can have left: a single-link regular file of the running user on
// the root's device, with the copy's mode, holding no more than the staged file.
bool provenUninstalledTemporary(FileSystem& fs, const struct stat& status, const DoATaskWorkspaceRoot& root,
                                const DoATaskWorkspaceNativeManifestEntry& after) {
  const mode_t permissions = status.st_mode & 07777;
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == fs.realUserId() &&
         status.st_gid == fs.realGroupId() && static_cast<std::uint64_t>(status.st_dev) == root.device &&
         (permissions == 0600 || permissions == 0700) && status.st_size >= 0 && status.st_size <= after.byte_size;
}

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the undo of one journalled operation found.
enum class Undone {
  done,     // undone now
  settled,  // nothing of it is in the workspace any more: never made, or undone before
  left,     // a name of it holds an object the engine cannot prove its own: left as found, backup kept
};

// Deletes the file at `isolation` once proven (the caller's folder is synced afterwards); `left`
// when it is not the temporary the copy can have left.
WorkspaceResult<Undone> unlinkIsolated(FileSystem& fs, int folder, const std::string& isolation,
                                       const DoATaskWorkspaceRoot& root,
                                       const DoATaskWorkspaceNativeManifestEntry& after, const struct stat* expected) {
  const auto named = fs.fstatAt(folder, isolation, AT_SYMLINK_NOFOLLOW);
  if (!named) return Failure(posixFailure(named.error()));
  if (!provenUninstalledTemporary(fs, *named, root, after) || (expected != nullptr && !sameObject(*expected, *named))) {
    return Undone::left;
  }
  if (!fs.unlinkAt(folder, isolation, 0) || !fs.fsync(folder))
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  return Undone::settled;
}

// An uninstalled temporary at `path` (and one that an earlier recovery had isolated already) is
// moved to its derived isolation name, proven again and deleted. Anything that fails a proof stays
// where it is and is `left`.
WorkspaceResult<Undone> removeUninstalledTemporary(FileSystem& fs,
                                                   const DoATaskWorkspaceApplyJournalOperation& operation,
                                                   const DoATaskWorkspaceRoot& source) {
  if (!operation.after) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  const DoATaskWorkspaceNativeManifestEntry& after = *operation.after;
  auto settled = withRelativeParent(
      fs, source, operation.portable_path, [&](int folder, const std::string& name) -> WorkspaceResult<Undone> {
        const std::string isolation = EngineNames::recoveryIsolationName(name);
        const auto isolated = fs.fstatAt(folder, isolation, AT_SYMLINK_NOFOLLOW);
        if (isolated) {
          const auto removed = unlinkIsolated(fs, folder, isolation, source, after, nullptr);
          if (!removed || *removed == Undone::left) return removed;
        } else if (isolated.error().code != ENOENT) {
          return Failure(posixFailure(isolated.error()));
        }
        const auto found = fs.fstatAt(folder, name, AT_SYMLINK_NOFOLLOW);
        if (!found) {
          if (found.error().code == ENOENT) return Undone::settled;
          return Failure(posixFailure(found.error()));
        }
        if (!provenUninstalledTemporary(fs, *found, source, after)) return Undone::left;
        if (!fs.renameAt(folder, name, folder, isolation, RENAME_NOREPLACE) || !fs.fsync(folder)) {
          return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        }
        const auto removed = unlinkIsolated(fs, folder, isolation, source, after, &*found);
        if (!removed || *removed == Undone::left) {
          const auto named = fs.fstatAt(folder, isolation, AT_SYMLINK_NOFOLLOW);
          if (named && sameObject(*found, *named)) (void)fs.renameAt(folder, isolation, folder, name, RENAME_NOREPLACE);
          (void)fs.fsync(folder);
        }
        return removed;
      });
  // Its folder gone (a created folder already removed by an earlier run): nothing is left.
  if (!settled && settled.error().posixCode() == ENOENT) return Undone::settled;
  return settled;
}

// --- Isolation names left by a crash ---

// A journalled object and the name it is known by.
struct JournalledObject {
  std::string path;
  std::optional<DoATaskWorkspaceApplyRegularBackupIdentity> file;
  std::uint64_t directoryDevice = 0;
  std::uint64_t directoryInode = 0;

  bool matches(const struct stat& status) const {
    if (file) return file->matches(status);
    return S_ISDIR(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == directoryDevice &&
           static_cast<std::uint64_t>(status.st_ino) == directoryInode;
  }
};

std::vector<JournalledObject> journalledObjects(const JournalOperations& operations) {
  std::vector<JournalledObject> objects;
  for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
    if (operation.kind == Wire::kOperationKindTemporary && operation.temporary_identity) {
      objects.push_back({operation.portable_path, operation.temporary_identity});
    } else if (operation.backup_portable_path && operation.backup_identity) {
      objects.push_back({*operation.backup_portable_path, operation.backup_identity});
    } else if (operation.kind == Wire::kOperationKindRemovedDirectory && operation.backup_portable_path &&
               operation.directory_device && operation.directory_inode) {
      objects.push_back(
          {*operation.backup_portable_path, std::nullopt, *operation.directory_device, *operation.directory_inode});
    }
  }
  return objects;
}

bool isIsolationName(std::string_view name) {
  return name.starts_with(Wire::kCleanupBackupPrefix) || name.starts_with(Wire::kRollbackIsolationPrefix);
}

// Opens a folder of the root given by its portable path ("" for the root itself).
WorkspaceResult<OwnedDescriptor> openFolder(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                            const std::string& folder) {
  if (folder.empty()) {
    if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
    const auto duplicated = fs.duplicate(root.descriptor);
    if (!duplicated) return Failure(posixFailure(duplicated.error()));
    return OwnedDescriptor(fs, *duplicated);
  }
  return openRelativeFile(fs, root, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// A rollback or a cleanup moves an object to a fresh isolation name before it proves and deletes
// it; a crash in between leaves the object under that name. Each such name, in the root or in the
// folder of a journalled object, whose object is exactly a journalled one goes back under the
// journalled name (when that is free), where the rest of recovery handles it as usual.
WorkspaceResult<void> adoptIsolatedObjects(FileSystem& fs, const JournalOperations& operations,
                                           const DoATaskWorkspaceRoot& source) {
  const auto objects = journalledObjects(operations);
  if (objects.empty()) return {};
  std::set<std::string> folders{std::string()};
  for (const auto& object : objects) folders.insert(folderOf(object.path));
  for (const std::string& folder : folders) {
    auto opened = openFolder(fs, source, folder);
    if (!opened) {
      if (opened.error().posixCode() == ENOENT) continue;
      return Failure(opened.error());
    }
    const auto names = directoryNames(fs, opened->get());
    if (!names) return Failure(names.error());
    for (const std::string& name : *names) {
      if (!isIsolationName(name)) continue;
      const auto status = fs.fstatAt(opened->get(), name, AT_SYMLINK_NOFOLLOW);
      if (!status) continue;
      for (const auto& object : objects) {
        if (!object.matches(*status)) continue;
        // With its journalled folder gone the object stays where it is, and the scans refuse.
        const auto target = openRelativeParent(fs, source, object.path);
        if (target && fs.renameAt(opened->get(), name, target->descriptor.get(), target->leaf, RENAME_NOREPLACE)) {
          if (!fs.fsync(opened->get()) || !fs.fsync(target->descriptor.get()))
            return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        }
        break;
      }
    }
  }
  return {};
}

// --- Undo of one journalled operation ---

// The in-memory undo of one operation; false when it left the operation as it found it.
bool undoOne(FileSystem& fs, DoATaskWorkspaceAppliedOperation operation, const DoATaskWorkspaceRoot& source,
             const DoATaskWorkspaceRoot& stage) {
  const UndoLog log{std::move(operation)};
  return rollback(fs, log, source, stage).left == 0;
}

const DoATaskWorkspaceApplyJournalOperation* temporaryOf(const JournalOperations& operations, const std::string& path) {
  for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
    if (operation.kind == Wire::kOperationKindTemporary && operation.portable_path == path) return &operation;
  }
  return nullptr;
}

// The copy an "added" operation renamed into place: the last temporary journalled before it in
// the destination's folder.
const DoATaskWorkspaceApplyJournalOperation* copyBefore(const JournalOperations& operations, std::size_t index) {
  const std::string folder = folderOf(operations[index].portable_path);
  for (std::size_t at = index; at-- > 0;) {
    const DoATaskWorkspaceApplyJournalOperation& operation = operations[at];
    if (operation.kind == Wire::kOperationKindTemporary && folderOf(operation.portable_path) == folder) {
      return &operation;
    }
  }
  return nullptr;
}

bool isFileChange(const DoATaskWorkspaceApplyJournalOperation& operation) {
  return operation.kind == Wire::kOperationKindAdded || operation.kind == Wire::kOperationKindModified ||
         operation.kind == Wire::kOperationKindDeleted;
}

// A proof that failed because the object is not the recorded one (as opposed to a failing call)
// leaves the operation; other failures pass through.
WorkspaceResult<Undone> leftUnlessProven(WorkspaceResult<void> proof, Undone proven) {
  if (proof) return proven;
  if (proof.error().is(DoATaskWorkspaceApplyBrokerError::recoveryRequired) ||
      proof.error().is(DoATaskWorkspaceApplyBrokerError::applyFailed)) {
    return Undone::left;
  }
  return Failure(proof.error());
}

// A temporary still under its journalled name is deleted once proven the engine's copy; one never
// made, or deleted before, is settled.
WorkspaceResult<Undone> settleTemporary(FileSystem& fs, const DoATaskWorkspaceApplyJournalOperation& op,
                                        const DoATaskWorkspaceRoot& source) {
  if (!op.temporary_installed) return removeUninstalledTemporary(fs, op, source);
  const auto status = statRelative(fs, source, op.portable_path);
  if (!status) {
    if (status.error().posixCode() == ENOENT) return Undone::settled;
    return Failure(status.error());
  }
  if (!op.after || !op.temporary_identity) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  // Under its name may also lie the kept backup of a modification that was left: never ours to delete.
  if (!locatorHolds(fs, op.portable_path, source, *op.temporary_identity) ||
      !fileMatches(fs, op.portable_path, source, *op.after)) {
    return Undone::left;
  }
  if (auto cleaned = cleanupRegularBackup(fs, op.portable_path, source, *op.after, *op.temporary_identity, true);
      !cleaned) {
    return Failure(cleaned.error());
  }
  return Undone::settled;
}

class JournalRollback {
 public:
  JournalRollback(FileSystem& fs, const JournalOperations& operations, const DoATaskWorkspaceRoot& source,
                  const DoATaskWorkspaceRoot& stage)
      : fs_(fs), operations_(operations), source_(source), stage_(stage) {}

  WorkspaceResult<JournalRollbackOutcome> run() {
    JournalRollbackOutcome outcome;
    for (std::size_t index = operations_.size(); index-- > 0;) {
      const DoATaskWorkspaceApplyJournalOperation& operation = operations_[index];
      if (auto valid = requirePaths(operation); !valid) return Failure(valid.error());
      const auto undone = undo(operation, index);
      if (!undone) return Failure(undone.error());
      if (*undone == Undone::done && isFileChange(operation)) ++outcome.reverted;
      if (*undone == Undone::left) {
        ++outcome.left;
        if (isFileChange(operation)) ++outcome.leftChanges;
      }
    }
    return outcome;
  }

 private:
  std::string full(const std::string& path) const { return source_.path + "/" + path; }

  WorkspaceResult<bool> present(const std::string& path) { return pathExists(fs_, source_, path); }

  Undone doneUnlessLeft(DoATaskWorkspaceAppliedOperation operation) {
    return undoOne(fs_, std::move(operation), source_, stage_) ? Undone::done : Undone::left;
  }

  WorkspaceResult<Undone> undo(const DoATaskWorkspaceApplyJournalOperation& op, std::size_t index) {
    if (op.kind == Wire::kOperationKindTemporary) return settleTemporary(fs_, op, source_);
    if (op.kind == Wire::kOperationKindCreatedDirectory) return undoCreatedDirectory(op);
    if (op.kind == Wire::kOperationKindAdded) return undoAdded(op, index);
    if (op.kind == Wire::kOperationKindModified) return undoModified(op);
    if (op.kind == Wire::kOperationKindDeleted) return undoDeleted(op);
    if (op.kind == Wire::kOperationKindRemovedDirectory) return undoRemovedDirectory(op);
    return Failure(DoATaskWorkspaceApplyBrokerError::rollbackFailed);
  }

  WorkspaceResult<Undone> undoCreatedDirectory(const DoATaskWorkspaceApplyJournalOperation& op) {
    const auto exists = present(op.portable_path);
    if (!exists) return Failure(exists.error());
    if (!*exists) return Undone::settled;
    const auto directory = leftUnlessProven(
        verifyRecoveryDirectory(fs_, op.portable_path, source_, std::nullopt, std::nullopt), Undone::done);
    if (!directory || *directory == Undone::left) return directory;
    // A folder that still holds anything (what was left in it, or someone else's files) stays.
    return doneUnlessLeft({DoATaskWorkspaceAppliedOperation::CreatedDirectory{full(op.portable_path)}});
  }

  WorkspaceResult<Undone> undoAdded(const DoATaskWorkspaceApplyJournalOperation& op, std::size_t index) {
    if (!op.after) return Failure(DoATaskWorkspaceApplyBrokerError::rollbackFailed);
    const DoATaskWorkspaceApplyJournalOperation* copy = copyBefore(operations_, index);
    if (copy == nullptr || !copy->temporary_identity)
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    const DoATaskWorkspaceApplyRegularBackupIdentity& identity = *copy->temporary_identity;
    const auto status = statRelative(fs_, source_, op.portable_path);
    if (!status) {
      if (status.error().posixCode() == ENOENT) return Undone::settled;
      return Failure(status.error());
    }
    // Another object at the path (an equal file too) means this copy was never installed: it is
    // someone else's, and the operation has nothing to undo.
    if (static_cast<std::uint64_t>(status->st_dev) != identity.device ||
        static_cast<std::uint64_t>(status->st_ino) != identity.inode) {
      return Undone::settled;
    }
    // The installed copy, changed since (edited, chmodded): the change is the user's.
    if (!identity.matches(*status) || !fileMatches(fs_, op.portable_path, source_, *op.after)) return Undone::left;
    return doneUnlessLeft({DoATaskWorkspaceAppliedOperation::Added{full(op.portable_path), *op.after, identity}});
  }

  WorkspaceResult<Undone> undoModified(const DoATaskWorkspaceApplyJournalOperation& op) {
    if (!op.backup_portable_path || !op.before || !op.after || !op.backup_identity) {
      return Failure(DoATaskWorkspaceApplyBrokerError::rollbackFailed);
    }
    const DoATaskWorkspaceApplyJournalOperation* temporary = temporaryOf(operations_, *op.backup_portable_path);
    if (temporary == nullptr || !temporary->temporary_identity)
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    const std::string& path = op.portable_path;
    const std::string& backup = *op.backup_portable_path;
    const DoATaskWorkspaceApplyRegularBackupIdentity& temporaryIdentity = *temporary->temporary_identity;
    const bool backupInPlace = locatorHolds(fs_, backup, source_, *op.backup_identity);

    // The swap is in place: proven by content once the backup was recorded, by the two journalled
    // identities before (the undo proves the identities in either case).
    const bool swapped = op.backup_installed ? fileMatches(fs_, path, source_, *op.after)
                                             : locatorHolds(fs_, path, source_, temporaryIdentity);
    if (swapped && backupInPlace) {
      return doneUnlessLeft({DoATaskWorkspaceAppliedOperation::Modified{full(path), full(backup), *op.before, *op.after,
                                                                        *op.backup_identity, temporaryIdentity}});
    }
    if (!op.backup_installed) {
      // Never swapped: the original is still in place, and the new copy under the backup name is
      // the temporary's to delete.
      return locatorHolds(fs_, path, source_, *op.backup_identity) ? Undone::settled : Undone::left;
    }
    return settleAtBefore(path, backup, *op.before, *op.backup_identity, &temporaryIdentity);
  }

  WorkspaceResult<Undone> undoDeleted(const DoATaskWorkspaceApplyJournalOperation& op) {
    if (!op.backup_portable_path || !op.before || !op.backup_identity)
      return Failure(DoATaskWorkspaceApplyBrokerError::rollbackFailed);
    const std::string& path = op.portable_path;
    const std::string& backup = *op.backup_portable_path;
    const auto pathExists = present(path);
    if (!pathExists) return Failure(pathExists.error());
    if (!*pathExists && locatorHolds(fs_, backup, source_, *op.backup_identity)) {
      return doneUnlessLeft(
          {DoATaskWorkspaceAppliedOperation::Deleted{full(path), full(backup), *op.before, *op.backup_identity}});
    }
    if (!op.backup_installed) {
      // Never moved: the original is still in place.
      return locatorHolds(fs_, path, source_, *op.backup_identity) ? Undone::settled : Undone::left;
    }
    return settleAtBefore(path, backup, *op.before, *op.backup_identity, nullptr);
  }

  // A file change whose path is no longer as its forward step left it: settled when the original
  // is back at the path and the backup name holds nothing of the operation but, for a modification
  // swapped back already, the new copy (its temporary operation deletes that). Anything else at the
  // path is someone else's: the operation is left and its backup kept.
  WorkspaceResult<Undone> settleAtBefore(const std::string& path, const std::string& backup,
                                         const DoATaskWorkspaceNativeManifestEntry& before,
                                         const DoATaskWorkspaceApplyRegularBackupIdentity& backupIdentity,
                                         const DoATaskWorkspaceApplyRegularBackupIdentity* swappedBackCopy) {
    if (!fileMatches(fs_, path, source_, before)) return Undone::left;
    const auto backupExists = present(backup);
    if (!backupExists) return Failure(backupExists.error());
    const bool originalBack = locatorHolds(fs_, path, source_, backupIdentity);
    if (!*backupExists) return originalBack ? Undone::settled : Undone::left;
    const bool copyAside = swappedBackCopy != nullptr && locatorHolds(fs_, backup, source_, *swappedBackCopy);
    return originalBack && copyAside ? Undone::settled : Undone::left;
  }

  WorkspaceResult<Undone> undoRemovedDirectory(const DoATaskWorkspaceApplyJournalOperation& op) {
    if (!op.backup_portable_path || !op.directory_device || !op.directory_inode) {
      return Failure(DoATaskWorkspaceApplyBrokerError::rollbackFailed);
    }
    const std::string& path = op.portable_path;
    const std::string& backup = *op.backup_portable_path;
    const auto pathExists = present(path);
    if (!pathExists) return Failure(pathExists.error());
    const auto backupExists = present(backup);
    if (!backupExists) return Failure(backupExists.error());
    if (*pathExists && !*backupExists) {
      return leftUnlessProven(verifyRecoveryDirectory(fs_, path, source_, op.directory_device, op.directory_inode),
                              Undone::settled);
    }
    // A folder made again at the path, or neither name left: the backup (if any) is kept.
    if (*pathExists || !*backupExists) return Undone::left;
    const auto directory = leftUnlessProven(
        verifyRecoveryDirectory(fs_, backup, source_, op.directory_device, op.directory_inode), Undone::done);
    if (!directory || *directory == Undone::left) return directory;
    if (doneUnlessLeft({DoATaskWorkspaceAppliedOperation::RemovedDirectory{
            full(path), full(backup), *op.directory_device, *op.directory_inode}}) == Undone::left) {
      return Undone::left;
    }
    return leftUnlessProven(verifyRecoveryDirectory(fs_, path, source_, op.directory_device, op.directory_inode),
                            Undone::done);
  }

  FileSystem& fs_;
  const JournalOperations& operations_;
  const DoATaskWorkspaceRoot& source_;
  const DoATaskWorkspaceRoot& stage_;
};

// --- The run ---

bool sameFolder(const DoATaskWorkspaceRoot& a, const DoATaskWorkspaceRoot& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The rules between the workspace and the stage's parent, which holds the journal.
bool workspaceApartFromParent(const DoATaskWorkspaceRoot& s, const DoATaskWorkspaceRoot& p) {
  return !sameFolder(s, p) && p.locatorPath != s.locatorPath && !within(p.locatorPath, s.locatorPath);
}

// The rules that involve the stage.
bool stageApart(const DoATaskWorkspaceRoot& s, const DoATaskWorkspaceRoot& t, const DoATaskWorkspaceRoot& p) {
  return !sameFolder(s, t) && t.device == p.device && t.locatorPath != s.locatorPath &&
         !within(t.locatorPath, s.locatorPath) && !within(s.locatorPath, t.locatorPath);
}

// A failure of the system itself (I/O, memory, descriptors, a stage held by clean-stage) says
// nothing about what the stage holds: the run refuses and a later one looks again. Any other
// failure to reach the stage means it is no longer the reviewed one.
bool isSystemFailure(const EngineFailure& failure) {
  switch (failure.posixCode()) {
    case EIO:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EWOULDBLOCK:
      return true;
    default:
      return false;
  }
}

WorkspaceResult<bool> notReviewedUnlessSystemFailure(const EngineFailure& failure) {
  if (isSystemFailure(failure)) return Failure(failure);
  return false;
}

// A path whose name, or a folder on its way, is gone.
bool isGone(const EngineFailure& failure) { return failure.posixCode() == ENOENT || failure.posixCode() == ENOTDIR; }

class Recovery {
 public:
  Recovery(FileSystem& fs, const Clock& clock, const DoATaskWorkspaceNativeCommand& command, const HashWorkers& workers)
      : fs_(fs), clock_(clock), command_(command), workers_(workers) {}

  WorkspaceResult<DoATaskWorkspaceNativeReceipt> run() {
    auto location = stagingLocation(command_.staging_root_path);
    if (!location) return Failure(location.error());
    // The workspace is held and locked first: nothing is read or written while another run may
    // still be changing it.
    auto source = holdResolvedRoot(fs_, command_.source_root_path, false, std::nullopt);
    if (!source) return Failure(source.error());
    source_ = std::move(*source);
    auto lock = WorkspaceLock::take(fs_, source_.root.descriptor);
    if (!lock) return Failure(lock.error());
    lock_ = std::move(*lock);
    auto parent = holdResolvedRoot(fs_, location->parentPath, true, std::nullopt);
    if (!parent) return Failure(parent.error());
    parent_ = std::move(*parent);
    auto loaded = DoATaskWorkspaceApplyJournal::load(fs_, command_, parent_.root.descriptor);
    if (!loaded) return Failure(loaded.error());
    if (!*loaded) {
      // No journal: nothing was changed, but a first version may have been left half put in place.
      if (auto removed =
              DoATaskWorkspaceApplyJournal::removeLeftoverTemporaries(fs_, command_, parent_.root.descriptor);
          !removed) {
        return Failure(removed.error());
      }
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    }
    journal_.emplace(std::move(**loaded));

    // Undoing needs only the journal and the workspace: those two must be the attempt's own.
    if (!workspaceApartFromParent(source_.root, parent_.root))
      return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    if (auto bound = journal_->assertWorkspaceIdentity(source_.root.device, source_.root.inode, parent_.root.device,
                                                       parent_.root.inode);
        !bound) {
      return Failure(bound.error());
    }
    baseline_ = manifestMap(command_.baseline_manifest);
    staged_ = manifestMap(command_.staged_manifest);
    const auto reviewed = holdReviewedStage(location->leaf);
    if (!reviewed) return Failure(reviewed.error());
    stageMatched_ = *reviewed;

    if (auto adopted = adoptIsolatedObjects(fs_, journal_->operations(), source_.root); !adopted) {
      return Failure(adopted.error());
    }
    // Completing stands on the reviewed stage; without it the attempt is undone.
    if (stageMatched_ && journal_->phase() == Wire::kJournalPhaseApplied) return complete();
    return revert();
  }

 private:
  // Holds the stage and proves it the reviewed one: apart from the workspace, the parent's child
  // under its leaf, the folder the journal recorded, holding the staged set. False when it is not
  // (gone, emptied, made again, written to).
  WorkspaceResult<bool> holdReviewedStage(const std::string& leaf) {
    auto stage = holdResolvedRoot(fs_, command_.staging_root_path, true, std::nullopt);
    if (!stage) return notReviewedUnlessSystemFailure(stage.error());
    stage_ = std::move(*stage);
    if (!stageApart(source_.root, stage_.root, parent_.root)) return false;
    const auto child = stageIsHeldChild(fs_, stage_.root, parent_.root, leaf);
    if (!child) return notReviewedUnlessSystemFailure(child.error());
    if (!*child) return false;
    if (!journal_->assertRootIdentity(source_.root.device, source_.root.inode, stage_.root.device, stage_.root.inode,
                                      parent_.root.device, parent_.root.inode)) {
      return false;
    }
    auto reading = WorkspaceLock::takeShared(fs_, stage_.root.descriptor);
    if (!reading) return Failure(reading.error());
    stageLock_ = std::move(*reading);
    return stageHoldsStagedSet();
  }

  WorkspaceResult<bool> stageHoldsStagedSet() {
    const auto scanned = scanBetweenRootChecks(fs_, stage_.root, {}, workers_);
    if (!scanned) return notReviewedUnlessSystemFailure(scanned.error());
    return *scanned == staged_;
  }

  WorkspaceResult<DoATaskWorkspaceNativeReceipt> complete() {
    const auto artifacts = recoveryArtifactPaths(journal_->operations());
    if (!artifacts) return Failure(artifacts.error());
    const auto found = scanBetweenRootChecks(fs_, source_.root, *artifacts, workers_);
    if (!found && isSystemFailure(found.error())) return Failure(found.error());
    const bool applied = found && *found == staged_;
    if (!applied && (!found || *found != baseline_)) return settleCompletion();
    // The marks change the journal's operations: work on a copy of them.
    const JournalOperations operations = journal_->operations();
    if (auto cleaned = cleanupRecoveryArtifacts(fs_, operations, source_.root, *journal_); !cleaned) {
      return Failure(cleaned.error());
    }
    const auto ending = scanBetweenRootChecks(fs_, source_.root, {}, workers_);
    if (!ending) return Failure(ending.error());
    if (*ending != (applied ? staged_ : baseline_)) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    if (auto removed = journal_->remove(); !removed) return Failure(removed.error());
    const std::int64_t changes = command_.authority.change_count;
    if (applied) {
      return answer(Wire::kReceiptStatusApplied, Wire::kReadbackReviewedChangeSet, std::nullopt, changes, 0);
    }
    return answer(Wire::kReceiptStatusReverted, Wire::kReadbackApprovedBaseline, Wire::kFailureApplyFailed, changes,
                  changes);
  }

  // Every change was installed and the workspace changed since (the user edited, added or removed
  // something): each change the journal proves still in place is completed, its backup deleted; a
  // path that no longer holds the engine's object stays as the user left it, with its backup. The
  // journal goes either way, and what was left is reported as uncertain.
  WorkspaceResult<DoATaskWorkspaceNativeReceipt> settleCompletion() {
    // The marks change the journal's operations: work on a copy of them.
    const JournalOperations operations = journal_->operations();
    std::set<std::string> backups;
    for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
      if (operation.backup_portable_path) backups.insert(*operation.backup_portable_path);
    }
    std::size_t left = 0;
    for (std::size_t index = operations.size(); index-- > 0;) {
      const DoATaskWorkspaceApplyJournalOperation& operation = operations[index];
      if (auto valid = requirePaths(operation); !valid) return Failure(valid.error());
      // A copy that became a modification's backup is settled with that modification.
      if (operation.kind == Wire::kOperationKindTemporary && backups.contains(operation.portable_path)) continue;
      const auto settled = completeOne(operations, index);
      if (!settled) return Failure(settled.error());
      if (*settled == Undone::left) ++left;
    }
    const auto source = scanAsItIs();
    if (!source) return Failure(source.error());
    if (auto removed = journal_->remove(); !removed) return Failure(removed.error());
    const std::string_view state = readbackState(*source, baseline_, staged_);
    const std::int64_t changes = command_.authority.change_count;
    if (left > 0) return unsettled(state, Wire::kFailureSourceChanged, changes, 0);
    return answer(Wire::kReceiptStatusApplied, state, std::nullopt, changes, 0);
  }

  WorkspaceResult<Undone> completeOne(const JournalOperations& operations, std::size_t index) {
    const DoATaskWorkspaceApplyJournalOperation& op = operations[index];
    if (op.kind == Wire::kOperationKindTemporary) return settleTemporary(fs_, op, source_.root);
    if (op.kind == Wire::kOperationKindCreatedDirectory) return Undone::settled;
    if (op.kind == Wire::kOperationKindAdded) return addedInPlace(operations, index);
    if (op.kind == Wire::kOperationKindModified || op.kind == Wire::kOperationKindDeleted) {
      const auto inPlace =
          op.kind == Wire::kOperationKindModified ? modifiedInPlace(operations, op) : deletedInPlace(op);
      if (!inPlace) return Failure(inPlace.error());
      if (!*inPlace) return Undone::left;
      return cleanFileBackup(op);
    }
    if (op.kind == Wire::kOperationKindRemovedDirectory) return cleanDirectoryBackup(op);
    return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  }

  // The added path still holds the very copy the apply renamed there, unchanged.
  WorkspaceResult<Undone> addedInPlace(const JournalOperations& operations, std::size_t index) {
    const DoATaskWorkspaceApplyJournalOperation& op = operations[index];
    const DoATaskWorkspaceApplyJournalOperation* copy = copyBefore(operations, index);
    if (!op.after || copy == nullptr || !copy->temporary_identity)
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    const auto status = statRelative(fs_, source_.root, op.portable_path);
    if (!status) {
      if (isGone(status.error())) return Undone::left;
      return Failure(status.error());
    }
    const bool ours =
        copy->temporary_identity->matches(*status) && fileMatches(fs_, op.portable_path, source_.root, *op.after);
    return ours ? Undone::settled : Undone::left;
  }

  // The modified path still holds the copy that was swapped in, unchanged.
  WorkspaceResult<bool> modifiedInPlace(const JournalOperations& operations,
                                        const DoATaskWorkspaceApplyJournalOperation& op) {
    if (!op.after || !op.backup_portable_path) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    const DoATaskWorkspaceApplyJournalOperation* temporary = temporaryOf(operations, *op.backup_portable_path);
    if (temporary == nullptr || !temporary->temporary_identity)
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    return locatorHolds(fs_, op.portable_path, source_.root, *temporary->temporary_identity) &&
           fileMatches(fs_, op.portable_path, source_.root, *op.after);
  }

  // Nothing is at the deleted path again.
  WorkspaceResult<bool> deletedInPlace(const DoATaskWorkspaceApplyJournalOperation& op) {
    const auto exists = pathExists(fs_, source_.root, op.portable_path);
    if (!exists) {
      if (isGone(exists.error())) return true;
      return Failure(exists.error());
    }
    return !*exists;
  }

  // Deletes the backup of a change proven in place, once the backup is proven the file the apply
  // set aside; one that is not (written to since) stays, and so does the change's uncertainty.
  WorkspaceResult<Undone> cleanFileBackup(const DoATaskWorkspaceApplyJournalOperation& op) {
    if (!op.backup_portable_path || !op.backup_installed || !op.before || !op.backup_identity) {
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    }
    const std::string& backup = *op.backup_portable_path;
    const auto exists = pathExists(fs_, source_.root, backup);
    if (!exists) return Failure(exists.error());
    if (*exists) {
      const auto cleaned = leftUnlessProven(
          cleanupRegularBackup(fs_, backup, source_.root, *op.before, *op.backup_identity, true), Undone::settled);
      if (!cleaned || *cleaned == Undone::left) return cleaned;
    }
    if (!op.backup_cleaned) {
      if (auto marked = journal_->markBackupCleaned(backup, *op.backup_identity); !marked)
        return Failure(marked.error());
    }
    return Undone::settled;
  }

  // The empty backup of a removed folder goes while nothing is at the folder's path again.
  WorkspaceResult<Undone> cleanDirectoryBackup(const DoATaskWorkspaceApplyJournalOperation& op) {
    if (!op.backup_portable_path || !op.directory_device || !op.directory_inode) {
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    }
    const auto removedStill = deletedInPlace(op);
    if (!removedStill) return Failure(removedStill.error());
    if (!*removedStill) return Undone::left;
    const auto exists = pathExists(fs_, source_.root, *op.backup_portable_path);
    if (!exists) return Failure(exists.error());
    if (!*exists) return Undone::settled;
    return leftUnlessProven(
        cleanupDirectoryBackup(fs_, *op.backup_portable_path, source_.root, *op.directory_device, *op.directory_inode),
        Undone::settled);
  }

  // Undoes what it can prove and settles the rest: the journal goes, and what it had to leave (the
  // user's objects, the backups of what they replaced) stays, reported as uncertain.
  WorkspaceResult<DoATaskWorkspaceNativeReceipt> revert() {
    const auto undone = rollbackJournalOperations(fs_, journal_->operations(), source_.root, stage_.root);
    if (!undone) return Failure(undone.error());
    const auto source = scanAsItIs();
    if (!source) return Failure(source.error());
    // The undo did not need the stage: one that changed meanwhile is only said to have.
    if (stageMatched_) {
      const auto still = stageHoldsStagedSet();
      if (!still) return Failure(still.error());
      stageMatched_ = *still;
    }
    const auto kept = artifactsLeft(journal_->operations());
    if (!kept) return Failure(kept.error());
    if (auto removed = journal_->remove(); !removed) return Failure(removed.error());
    const std::string_view state = readbackState(*source, baseline_, staged_);
    const std::int64_t n = undone->reverted;
    if (undone->left > 0 || *kept) {
      return unsettled(state, Wire::kFailureRollbackFailed, n + undone->leftChanges, n);
    }
    // Without the reviewed stage the attempt could never have been applied: that is why it ended.
    if (n == 0) {
      return answer(Wire::kReceiptStatusCancelled, state,
                    stageMatched_ ? Wire::kFailureCancelled : Wire::kFailureStageChanged, 0, 0);
    }
    return answer(Wire::kReceiptStatusReverted, state,
                  stageMatched_ ? Wire::kFailureApplyFailed : Wire::kFailureStageChanged, n, n);
  }

  // The whole workspace between two checks of its root; none when the scan itself fails.
  WorkspaceResult<std::optional<ManifestMap>> scanAsItIs() {
    if (auto held = verifyRoot(fs_, source_.root); !held) return Failure(held.error());
    std::optional<ManifestMap> found;
    if (auto scanned = scan(fs_, source_.root, {}, workers_)) found = std::move(*scanned);
    if (auto held = verifyRoot(fs_, source_.root); !held) return Failure(held.error());
    return found;
  }

  DoATaskWorkspaceNativeReceipt answer(std::string_view status, std::string_view state,
                                       std::optional<std::string_view> reason, std::int64_t applied,
                                       std::int64_t reverted) const {
    auto receipt = recoveryReceipt(clock_, command_, journal_->startedAt(), status, state, reason, applied, reverted);
    receipt.stage_matched_reviewed_change_set = stageMatched_;
    return receipt;
  }

  DoATaskWorkspaceNativeReceipt unsettled(std::string_view state, std::string_view reason, std::int64_t applied,
                                          std::int64_t reverted) const {
    auto receipt = answer(Wire::kReceiptStatusUncertain, state, reason, applied, reverted);
    receipt.reconciliation_required = true;
    return receipt;
  }

  // Whether a name the journal gave a temporary or a backup still holds anything.
  WorkspaceResult<bool> artifactsLeft(const JournalOperations& operations) {
    for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
      const std::optional<std::string> artifact = operation.kind == Wire::kOperationKindTemporary
                                                      ? std::optional(operation.portable_path)
                                                      : operation.backup_portable_path;
      if (!artifact) continue;
      const auto exists = pathExists(fs_, source_.root, *artifact);
      if (!exists) {
        // Its folder is gone: so is the name.
        if (isGone(exists.error())) continue;
        return Failure(exists.error());
      }
      if (*exists) return true;
    }
    return false;
  }

  FileSystem& fs_;
  const Clock& clock_;
  const DoATaskWorkspaceNativeCommand& command_;
  const HashWorkers& workers_;
  // Every descriptor opened here is closed when the run ends, whatever it answers.
  HeldRoot source_;
  WorkspaceLock lock_;
  HeldRoot parent_;
  HeldRoot stage_;  // not held when it could not be reached
  WorkspaceLock stageLock_;
  bool stageMatched_ = false;
  std::optional<DoATaskWorkspaceApplyJournal> journal_;
  ManifestMap baseline_;
  ManifestMap staged_;
};

}  // namespace

WorkspaceResult<HeldRoot> holdResolvedRoot(FileSystem& fs, const std::string& path, bool privateModeRequired,
                                           std::optional<int> inheritedDescriptor) {
  auto resolved = resolveRoot(fs, path, privateModeRequired, inheritedDescriptor);
  if (!resolved) return Failure(resolved.error());
  OwnedDescriptor hold(fs, resolved->descriptor);
  return HeldRoot{std::move(*resolved), std::move(hold)};
}

WorkspaceResult<ManifestMap> scanBetweenRootChecks(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                   const IgnoreSet& ignoring, const HashWorkers& workers) {
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  auto scanned = scan(fs, root, ignoring, workers);
  if (!scanned) return Failure(scanned.error());
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  return scanned;
}

DoATaskWorkspaceNativeReceipt recoveryReceipt(const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
                                              const std::string& startedAt, std::string_view status,
                                              std::string_view finalState,
                                              std::optional<std::string_view> failureReason,
                                              std::int64_t appliedChanges, std::int64_t revertedChanges) {
  DoATaskWorkspaceNativeReceipt receipt = receiptBase(clock, command, startedAt);
  receipt.applied_change_count = appliedChanges;
  receipt.reverted_change_count = revertedChanges;
  receipt.source_matched_approved_baseline = true;
  receipt.stage_matched_reviewed_change_set = true;
  receipt.final_readback_state = std::string(finalState);
  receipt.reconciliation_required = false;
  if (failureReason) receipt.failure_reason = std::string(*failureReason);
  receipt.status = std::string(status);
  return receipt;
}

WorkspaceResult<DoATaskWorkspaceNativeReceipt> recover(FileSystem& fs, const Clock& clock,
                                                       const DoATaskWorkspaceNativeCommand& command,
                                                       const ApplyOptions& options) {
  return Recovery(fs, clock, command, options.workers).run();
}

WorkspaceResult<JournalRollbackOutcome> rollbackJournalOperations(FileSystem& fs, const JournalOperations& operations,
                                                                  const DoATaskWorkspaceRoot& source,
                                                                  const DoATaskWorkspaceRoot& stage) {
  return JournalRollback(fs, operations, source, stage).run();
}

WorkspaceResult<void> cleanupRecoveryArtifacts(FileSystem& fs, const JournalOperations& operations,
                                               const DoATaskWorkspaceRoot& source,
                                               DoATaskWorkspaceApplyJournal& journal) {
  std::set<std::string> backups;
  for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
    if (operation.backup_portable_path) backups.insert(*operation.backup_portable_path);
  }
  for (auto op = operations.rbegin(); op != operations.rend(); ++op) {
    if (auto valid = requirePaths(*op); !valid) return valid;
    const bool temporary = op->kind == Wire::kOperationKindTemporary;
    if (temporary && backups.contains(op->portable_path)) continue;
    if (temporary && !op->temporary_installed) {
      const auto removed = removeUninstalledTemporary(fs, *op, source);
      if (!removed) return Failure(removed.error());
      if (*removed == Undone::left) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
      continue;
    }
    const std::optional<std::string> target = temporary ? std::optional(op->portable_path) : op->backup_portable_path;
    if (!target) continue;
    const bool fileBackup = op->kind == Wire::kOperationKindModified || op->kind == Wire::kOperationKindDeleted;
    const auto exists = pathExists(fs, source, *target);
    if (!exists) return Failure(exists.error());
    if (!*exists) {
      // The tree is proven in an approved state: a backup already gone was deleted by a run that
      // stopped before it could say so.
      if (fileBackup && !op->backup_cleaned) {
        if (!op->backup_identity) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
        if (auto marked = journal.markBackupCleaned(*target, *op->backup_identity); !marked) return marked;
      }
      continue;
    }
    if (op->kind == Wire::kOperationKindRemovedDirectory) {
      const auto status = statRelative(fs, source, *target);
      if (!status) return Failure(status.error());
      if (!S_ISDIR(status->st_mode) || static_cast<std::uint64_t>(status->st_dev) != source.device ||
          !op->directory_device || !op->directory_inode ||
          static_cast<std::uint64_t>(status->st_dev) != *op->directory_device ||
          static_cast<std::uint64_t>(status->st_ino) != *op->directory_inode) {
        return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
      }
      if (!unlinkRelative(fs, source, *target, true))
        return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
      if (auto synced = syncRelativeParent(fs, source, *target); !synced) return synced;
    } else if (fileBackup) {
      if (!op->backup_installed || !op->before || !op->backup_identity)
        return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
      if (auto cleaned = cleanupRegularBackup(fs, *target, source, *op->before, *op->backup_identity, true); !cleaned) {
        return cleaned;
      }
      if (auto marked = journal.markBackupCleaned(*target, *op->backup_identity); !marked) return marked;
    } else if (temporary) {
      if (!op->after || !op->temporary_identity) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
      if (auto cleaned = cleanupRegularBackup(fs, *target, source, *op->after, *op->temporary_identity, true);
          !cleaned) {
        return cleaned;
      }
    } else {
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    }
  }
  return {};
}

WorkspaceResult<IgnoreSet> recoveryArtifactPaths(const JournalOperations& operations) {
  IgnoreSet paths;
  for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
    if (auto valid = requirePortable(operation.portable_path); !valid) return Failure(valid.error());
    if (operation.kind == Wire::kOperationKindTemporary) {
      paths.insert(operation.portable_path);
      paths.insert(recoveryIsolationPath(operation.portable_path));
    }
    if (operation.backup_portable_path) {
      if (auto valid = requirePortable(*operation.backup_portable_path); !valid) return Failure(valid.error());
      paths.insert(*operation.backup_portable_path);
    }
  }
  return paths;
}

WorkspaceResult<void> verifyRecoveryDirectory(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                              std::optional<std::uint64_t> device, std::optional<std::uint64_t> inode) {
  const std::string relative = portable(root, path);
  if (auto valid = requirePortable(relative); !valid) return valid;
  const auto status = statRelative(fs, root, relative);
  if (!status) return Failure(status.error());
  const auto foundDevice = static_cast<std::uint64_t>(status->st_dev);
  if (!S_ISDIR(status->st_mode) || foundDevice != root.device || (device && *device != foundDevice) ||
      (inode && *inode != static_cast<std::uint64_t>(status->st_ino))) {
    return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  }
  return {};
}

bool fileMatches(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                 const DoATaskWorkspaceNativeManifestEntry& expected) {
  const auto found = inspectFile(fs, path, root);
  return found && found->sha256 == expected.sha256 && found->byte_size == expected.byte_size &&
         found->owner_executable == expected.owner_executable;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
