/*
 * Takes back logged workspace changes from last to first and deletes backups that are no longer
 * needed. `rollback` hands each logged operation to the matching overload of `Undo`, which proves
 * the objects involved, renames or deletes them and then syncs the folders it changed. Undoing a
 * modification ends in `cleanupRegularBackup`, which is also open to other callers. Both cleanups
 * work inside one held parent folder: they record the object's status, rename it to a fresh name,
 * prove it again there and only then delete it.
 */
#include "workspace/rollback.h"

#include <fcntl.h>
#include <stdio.h>

#include <optional>
#include <type_traits>

#include "workspace/engine_names.h"
#include "workspace/file_verification.h"
#include "workspace/portable_path.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

namespace {

// O_NONBLOCK: a FIFO planted under a backup's name must not stall the open.
constexpr int kFileOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// O_DIRECTORY already makes the open fail on a FIFO, so O_NONBLOCK is not needed here.
constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Both parts must agree exactly, so two writes within the same second still count as different
// times.
bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// --- One undo per case; false stops the rollback ---

class Undo {
 public:
  // `std::visit` picks the overload for the logged case. A false result ends only that operation's
  // undo: `rollback` counts it and goes on with the next one.
  Undo(FileSystem& fs, const DoATaskWorkspaceRoot& source) : fs_(fs), source_(source) {}

  // The removal works only on an empty folder, so anything that others have put into it survives
  // and the operation is left.
  bool operator()(const DoATaskWorkspaceAppliedOperation::CreatedDirectory& op) {
    const std::string path = portable(source_, op.path);
    if (!unlinkRelative(fs_, source_, path, true) || !syncRelativeParent(fs_, source_, path)) return false;
    const auto exists = pathExists(fs_, source_, path);
    // A failed lookup is not taken for absence; only a clear "does not exist" completes the undo.
    return exists && !*exists;
  }

  bool operator()(const DoATaskWorkspaceAppliedOperation::RemovedDirectory& op) {
    const std::string path = portable(source_, op.path);
    const std::string backup = portable(source_, op.backup);
    const auto status = statRelative(fs_, source_, backup);
    // The name alone proves nothing: another folder may lie under the backup name by now, and it
    // must not be moved into the workspace.
    if (!status || !S_ISDIR(status->st_mode) || static_cast<std::uint64_t>(status->st_dev) != op.device ||
        static_cast<std::uint64_t>(status->st_ino) != op.inode) {
      return false;
    }
    // The absence check can be outdated a moment later. The rename refuses an existing target by
    // itself, so a folder created in between is not replaced.
    return ensureAbsent(fs_, source_, path) && renameExclusive(fs_, source_, backup, path) &&
           syncRelativeParents(fs_, source_, {backup, path});
  }

  bool operator()(const DoATaskWorkspaceAppliedOperation::Added& op) {
    const std::string path = portable(source_, op.path);
    // Only the very copy this apply renamed into place is ever moved: an equal file under another
    // identity is someone else's.
    if (!verifyRegularBackupLocator(fs_, path, source_, op.temporaryIdentity)) return false;
    // The isolation name is checked before anything moves, so a refusal up to this point leaves
    // the added file where it is.
    const std::string isolation = portable(source_, EngineNames::rollbackIsolationPath(source_));
    if (!DoATaskWorkspaceApplyProtocol::isPortablePath(isolation) || !ensureAbsent(fs_, source_, isolation) ||
        !renameExclusive(fs_, source_, path, isolation)) {
      return false;
    }
    // Proven again under the isolation name; anything else goes back where it was found.
    if (!verifyRegularBackupLocator(fs_, isolation, source_, op.temporaryIdentity) ||
        !verifyFile(fs_, isolation, source_, op.expected) || !unlinkRelative(fs_, source_, isolation, false)) {
      (void)renameExclusive(fs_, source_, isolation, path);
      (void)syncRelativeParents(fs_, source_, {isolation, path});
      // Putting the file back is only tried. If something new has taken the path meanwhile, the
      // exclusive rename refuses and the file stays under the isolation name; the undo counts as
      // failed in both cases.
      return false;
    }
    return static_cast<bool>(syncRelativeParents(fs_, source_, {path, isolation}));
  }

  // Before the swap `path` holds the new file and `backup` the old one; afterwards it is the other
  // way round. Exchanging the two in one step means that `path` is never missing, which two
  // separate renames could not promise.
  bool operator()(const DoATaskWorkspaceAppliedOperation::Modified& op) {
    const std::string path = portable(source_, op.path);
    const std::string backup = portable(source_, op.backup);
    if (!verifyRegularBackupLocator(fs_, path, source_, op.temporaryIdentity) ||
        !verifyRegularBackupLocator(fs_, backup, source_, op.backupIdentity)) {
      return false;
    }
    // Both files are opened before the swap because a descriptor stays with its object while names
    // move. That lets the proofs afterwards tell which object went where.
    auto installed = openVerifiedRegularFile(fs_, path, source_, op.after);
    if (!installed) return false;
    auto kept = openVerifiedRegularFile(fs_, backup, source_, op.before);
    if (!kept || !renameSwap(fs_, source_, path, backup)) return false;
    // The identities are crossed on purpose: `path` must now lead to the object recorded as the
    // backup, and `backup` to the one recorded as the temporary. The descriptor checks add that
    // neither content has changed.
    const bool swapProven =
        verifyCleanupBackupDescriptor(fs_, installed->descriptor.get(), source_, op.after, op.temporaryIdentity) &&
        verifyCleanupBackupDescriptor(fs_, kept->descriptor.get(), source_, op.before, op.backupIdentity) &&
        verifyRegularBackupLocator(fs_, path, source_, op.backupIdentity) &&
        verifyRegularBackupLocator(fs_, backup, source_, op.temporaryIdentity);
    // A second exchange undoes the first, whatever the two names hold by then.
    if (!swapProven) {
      (void)renameSwap(fs_, source_, path, backup);
      (void)syncRelativeParents(fs_, source_, {path, backup});
      return false;
    }
    // The new content now lies under the backup name and is deleted like any backup.
    return cleanupRegularBackup(fs_, backup, source_, op.after, op.temporaryIdentity, true) &&
           verifyRegularBackupLocator(fs_, path, source_, op.backupIdentity) &&
           syncRelativeParents(fs_, source_, {path, backup});
  }

  bool operator()(const DoATaskWorkspaceAppliedOperation::Deleted& op) {
    const std::string path = portable(source_, op.path);
    const std::string backup = portable(source_, op.backup);
    // A file that someone has created at the path since the deletion is kept, and the backup stays
    // where it is.
    if (!ensureAbsent(fs_, source_, path)) return false;
    auto kept = openVerifiedRegularFile(fs_, backup, source_, op.before);
    if (!kept || !renameExclusive(fs_, source_, backup, path)) return false;
    // The descriptor was opened under the backup name. Checking it and the path against the same
    // recorded identity shows that the file now in place is the one whose content was proven.
    return verifyCleanupBackupDescriptor(fs_, kept->descriptor.get(), source_, op.before, op.backupIdentity) &&
           verifyRegularBackupLocator(fs_, path, source_, op.backupIdentity) &&
           syncRelativeParents(fs_, source_, {backup, path});
  }

 private:
  FileSystem& fs_;
  const DoATaskWorkspaceRoot& source_;
};

// --- Cleanup of one file backup, at its folder ---

class RegularBackupCleanup {
 public:
  // The name, the expected entry and the identity are kept as references, so the object must not
  // outlive the call that builds it. Without permission to delete, `run` has no successful end:
  // even a backup that passes every proof is put back and reported through `afterIsolation_`.
  RegularBackupCleanup(FileSystem& fs, const DoATaskWorkspaceRoot& root, int folder, const std::string& name,
                       const DoATaskWorkspaceNativeManifestEntry& expected,
                       const DoATaskWorkspaceApplyRegularBackupIdentity& identity, bool allowDeletion)
      : fs_(fs),
        root_(root),
        folder_(folder),
        name_(name),
        expected_(expected),
        identity_(identity),
        allowDeletion_(allowDeletion),
        afterIsolation_(allowDeletion ? DoATaskWorkspaceApplyBrokerError::applyFailed
                                      : DoATaskWorkspaceApplyBrokerError::recoveryRequired) {}

  WorkspaceResult<void> run() {
    const auto opened = fs_.openAt(folder_, name_, kFileOpenFlags, 0);
    if (!opened) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
    file_ = OwnedDescriptor(fs_, *opened);
    // This status becomes the baseline for the later comparisons, so it has to be taken before the
    // rename.
    const auto first = verifyCleanupBackupDescriptor(fs_, file_.get(), root_, expected_, identity_);
    if (!first) return Failure(first.error());
    found_ = *first;
    // Under a name nobody else knows, the object can only be swapped, never reached by mistake.
    cleanupName_ = EngineNames::cleanupName();
    // Should the fresh name be taken after all, the rename fails instead of overwriting what lies
    // there.
    if (!fs_.renameAt(folder_, name_, folder_, cleanupName_, RENAME_NOREPLACE))
      return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);

    if (!isolatedProof()) return restoreUnchecked();
    // `allowDeletion_` comes last so that a run without deletion still performs every proof before
    // the backup goes back.
    if (!laterProof() || !laterProof() || !allowDeletion_) return restoreIfSame();
    // If the deletion worked and only the sync failed, `restoreIfSame` finds no object under the
    // cleanup name, syncs once more and still reports the failure.
    if (!fs_.unlinkAt(folder_, cleanupName_, 0) || !fs_.fsync(folder_)) return restoreIfSame();
    return {};
  }

 private:
  // Right after the isolation: the name, a new descriptor on it and the first descriptor all lead to
  // the recorded object, which still holds the expected content.
  bool isolatedProof() {
    const auto opened = fs_.openAt(folder_, cleanupName_, kFileOpenFlags, 0);
    if (!opened) return false;
    isolated_ = OwnedDescriptor(fs_, *opened);
    // The links of the proof are joined one by one: the new descriptor equals the baseline, the
    // content is read through the first descriptor, and the name equals the new descriptor.
    const auto look = fs_.fstat(isolated_.get());
    if (!look || !sameCleanupObject(found_, *look) || !verifyContent()) return false;
    const auto named = fs_.fstatAt(folder_, cleanupName_, AT_SYMLINK_NOFOLLOW);
    return named && sameCleanupObject(*look, *named);
  }

  // Opens nothing new: the content comes from the first descriptor, and the name is compared with
  // the baseline.
  bool laterProof() {
    if (!verifyContent()) return false;
    const auto named = fs_.fstatAt(folder_, cleanupName_, AT_SYMLINK_NOFOLLOW);
    return named && sameCleanupObject(found_, *named);
  }

  bool verifyContent() {
    return static_cast<bool>(verifyCleanupBackupDescriptor(fs_, file_.get(), root_, expected_, identity_));
  }

  // Whatever the cleanup name holds goes back: right after the isolation it can only be the backup
  // or an object swapped in by someone who found the name, and neither may be deleted.
  WorkspaceResult<void> restoreUnchecked() {
    isolated_.reset();
    (void)fs_.renameAt(folder_, cleanupName_, folder_, name_, RENAME_NOREPLACE);
    (void)fs_.fsync(folder_);
    // The results of the rename and the sync are dropped because the call fails either way. If the
    // old name has been taken again, the object stays under the cleanup name.
    return Failure(afterIsolation_);
  }

  // Only the recorded object goes back; anything else stays under the cleanup name.
  WorkspaceResult<void> restoreIfSame() {
    isolated_.reset();
    const auto named = fs_.fstatAt(folder_, cleanupName_, AT_SYMLINK_NOFOLLOW);
    // The comparison covers more than the inode. A hard link added meanwhile raises the link count
    // from 1 to 2, and the file then stays under the cleanup name.
    if (named && sameCleanupObject(found_, *named)) {
      (void)fs_.renameAt(folder_, cleanupName_, folder_, name_, RENAME_NOREPLACE);
    }
    (void)fs_.fsync(folder_);
    return Failure(afterIsolation_);
  }

  FileSystem& fs_;
  const DoATaskWorkspaceRoot& root_;
  // Borrowed from the caller and not closed here; it must stay open until `run` returns.
  int folder_;
  const std::string& name_;
  const DoATaskWorkspaceNativeManifestEntry& expected_;
  const DoATaskWorkspaceApplyRegularBackupIdentity& identity_;
  bool allowDeletion_;
  DoATaskWorkspaceApplyBrokerError afterIsolation_;
  OwnedDescriptor file_;
  OwnedDescriptor isolated_;
  struct stat found_ {};
  std::string cleanupName_;
};

// The look of an empty directory still under the cleanup name, through its held descriptor.
bool stillEmptySameDirectory(FileSystem& fs, int isolated, const struct stat& found) {
  // Adding and removing an entry leaves a folder empty but moves its modification time, so the
  // comparison notices what the listing alone would miss.
  const auto look = fs.fstat(isolated);
  return look && S_ISDIR(look->st_mode) && sameCleanupObject(found, *look) && isEmptyDirectoryDescriptor(fs, isolated);
}

}  // namespace

RollbackOutcome rollback(FileSystem& fs, const UndoLog& log, const DoATaskWorkspaceRoot& source,
                         const DoATaskWorkspaceRoot& stage) {
  (void)stage;
  RollbackOutcome outcome;
  Undo undo(fs, source);
  // Later operations can depend on earlier ones. With "create folder a, add a/f" in the log, a/f
  // has to go first, since a folder that is not empty cannot be removed.
  for (auto op = log.rbegin(); op != log.rend(); ++op) {
    if (!std::visit(undo, op->value)) {
      // Example: the log holds a new folder and two files added in it, and the first file was
      // edited since. The second file is undone, the edited one is left, and the folder is left
      // because it is not empty: `reverted` is 1 and `left` is 2. An undone folder raises neither
      // count.
      ++outcome.left;
    } else if (op->isFileChange()) {
      ++outcome.reverted;
    }
  }
  return outcome;
}

WorkspaceResult<void> cleanupRegularBackup(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                           const DoATaskWorkspaceNativeManifestEntry& expected,
                                           const DoATaskWorkspaceApplyRegularBackupIdentity& identity,
                                           bool allowDeletion) {
  // The parent folder is opened once and every step runs relative to that descriptor, so renaming
  // a folder further up cannot lead the steps elsewhere. `portable` leaves a path without the root
  // prefix as it is, so both forms work.
  return withRelativeParent(fs, root, portable(root, path), [&](int folder, const std::string& name) {
    return RegularBackupCleanup(fs, root, folder, name, expected, identity, allowDeletion).run();
  });
}

WorkspaceResult<void> cleanupDirectoryBackup(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                             std::uint64_t expectedDevice, std::uint64_t expectedInode) {
  return withRelativeParent(
      fs, root, portable(root, path), [&](int folder, const std::string& name) -> WorkspaceResult<void> {
        const auto opened = fs.openAt(folder, name, kFolderOpenFlags, 0);
        if (!opened) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        OwnedDescriptor directory(fs, *opened);
        const auto found = fs.fstat(directory.get());
        // A directory has no recorded owner or permission bits here, so the owner is compared with
        // the running user instead.
        if (!found || !S_ISDIR(found->st_mode) || static_cast<std::uint64_t>(found->st_dev) != expectedDevice ||
            static_cast<std::uint64_t>(found->st_ino) != expectedInode || found->st_uid != fs.realUserId() ||
            found->st_gid != fs.realGroupId()) {
          return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        }
        const std::string cleanup = EngineNames::cleanupName();
        if (!fs.renameAt(folder, name, folder, cleanup, RENAME_NOREPLACE))
          return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);

        const auto reopened = fs.openAt(folder, cleanup, kFolderOpenFlags, 0);
        std::optional<OwnedDescriptor> isolated;
        if (reopened) isolated.emplace(fs, *reopened);
        // A folder that cannot be reopened and one that is no longer the same or no longer empty
        // are treated alike: the name is given back and the call fails.
        if (!isolated || !stillEmptySameDirectory(fs, isolated->get(), *found)) {
          isolated.reset();
          (void)fs.renameAt(folder, cleanup, folder, name, RENAME_NOREPLACE);
          return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        }
        // The folder is looked at twice more, then its name. An entry that appears after the last
        // look is still not lost, because removing a directory fails when it is not empty.
        const bool proven = stillEmptySameDirectory(fs, isolated->get(), *found) &&
                            stillEmptySameDirectory(fs, isolated->get(), *found) && [&] {
                              const auto named = fs.fstatAt(folder, cleanup, AT_SYMLINK_NOFOLLOW);
                              return named && sameCleanupObject(*found, *named);
                            }();
        if (!proven || !fs.unlinkAt(folder, cleanup, AT_REMOVEDIR) || !fs.fsync(folder)) {
          return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        }
        return {};
      });
}

// The access and change times are left out, since reading a file or renaming it may move them. The
// type bits are not compared either, so callers that need a directory test that themselves.
bool sameCleanupObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
         (a.st_mode & 07777) == (b.st_mode & 07777) && a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
         sameTime(a.st_mtim, b.st_mtim);
}

bool isEmptyDirectoryDescriptor(FileSystem& fs, int descriptor) {
  // An unreadable directory is never taken for an empty one.
  const auto names = fs.listDirectory(descriptor);
  return names && names->empty();
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
