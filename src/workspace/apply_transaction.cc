/*
 * Carries out an approved set of file changes on a workspace as one transaction and reports the
 * outcome as a receipt. A run first holds and checks the three roots, then compares the stage with
 * its manifest, applies the changes in command order, and proves the result by scanning. Each
 * change passes the gate before its rename and joins the undo log after it, so a later failure can
 * be rolled back from that log. Once the journal is marked applied there is no rollback, and any
 * failure becomes recoveryRequired. The helpers at the end build the receipts and the reason
 * words.
 */
#include "workspace/apply_transaction.h"

#include <errno.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/timestamp.h"
#include "workspace/apply_directories.h"
#include "workspace/engine_names.h"
#include "workspace/file_verification.h"
#include "workspace/manifest_scan.h"
#include "workspace/rollback.h"
#include "workspace/snapshot_digest.h"
#include "workspace/wire.h"
#include "workspace/workspace_lock.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

namespace {

// A root the transaction resolved, closed when the transaction ends.
struct HeldRoot {
  // `root` keeps the descriptor's number for use in calls, while `hold` owns that same descriptor
  // and closes it. Keep the two together: a copy of `root` that outlives `hold` would carry a
  // closed descriptor.
  DoATaskWorkspaceRoot root;
  OwnedDescriptor hold;
};

// Ownership of the descriptor is taken as soon as the root resolves, before `*resolved` is moved
// from. `privateMode` is false for the workspace and true for the stage and its parent.
WorkspaceResult<HeldRoot> holdRoot(FileSystem& fs, const std::string& path, bool privateMode,
                                   std::optional<int> inherited) {
  auto resolved = resolveRoot(fs, path, privateMode, inherited);
  if (!resolved) return Failure(resolved.error());
  OwnedDescriptor hold(fs, resolved->descriptor);
  return HeldRoot{std::move(*resolved), std::move(hold)};
}

// The added slash makes this a match on whole path components: "/w/ab" is not within "/w/a", but
// "/w/a/b" is. A folder is not within itself, so callers that must refuse equal paths compare them
// separately.
bool within(const std::string& path, const std::string& folder) { return path.starts_with(folder + "/"); }

// The whole tree (the scan proves the root before and after); none when the scan fails.
std::optional<ManifestMap> provenScan(FileSystem& fs, const DoATaskWorkspaceRoot& root, const HashWorkers& workers) {
  // The scan's error is dropped here, so use this only where an unreadable tree and a tree with
  // the wrong content lead to the same decision. Where the cause matters, scan is called directly.
  auto scanned = scan(fs, root, {}, workers);
  if (!scanned) return std::nullopt;
  return std::move(*scanned);
}

// The reason a reverted attempt gives: a workspace that moved under the attempt (content changed,
// a path it names gone) is `source_changed`, as the conflict receipt says it; any other failure
// gives its failureReason.
std::string rollbackReason(const EngineFailure& failure) {
  // ENOENT has to be picked out before failureReason is asked, because that function has no case
  // for it and would answer with the general apply failure.
  if (failure.is(DoATaskWorkspaceApplyBrokerError::sourceChanged) || failure.posixCode() == ENOENT) {
    return std::string(Wire::kFailureSourceChanged);
  }
  return failureReason(failure);
}

// Expects that exactly one of the two sides matched, which is why one flag can fill both fields.
// With `sourceMatched` true the receipt blames the stage and reads back as the approved baseline.
// With false it blames the source and reads back as different.
DoATaskWorkspaceNativeReceipt conflictReceipt(DoATaskWorkspaceNativeReceipt receipt, bool sourceMatched) {
  receipt.status = std::string(Wire::kReceiptStatusConflict);
  receipt.source_matched_approved_baseline = sourceMatched;
  receipt.stage_matched_reviewed_change_set = !sourceMatched;
  receipt.final_readback_state =
      std::string(sourceMatched ? Wire::kReadbackApprovedBaseline : Wire::kReadbackDifferent);
  receipt.failure_reason = std::string(sourceMatched ? Wire::kFailureStageChanged : Wire::kFailureSourceChanged);
  return receipt;
}

// One call of apply: the held roots, the gate and the undo log.
class Transaction {
 public:
  // The file system, clock, command and workers are kept as references, so the caller's objects
  // must outlive the transaction.
  Transaction(FileSystem& fs, const Clock& clock, const DoATaskWorkspaceNativeCommand& command, BeginHook onBegin,
              std::optional<std::int64_t> revision, bool retainJournal, const HashWorkers& workers)
      : fs_(fs),
        clock_(clock),
        command_(command),
        onBegin_(std::move(onBegin)),
        revision_(revision),
        retainJournal_(retainJournal),
        workers_(workers) {}

  WorkspaceResult<DoATaskWorkspaceNativeReceipt> run(std::optional<int> sourceFd, std::optional<int> stageFd,
                                                     std::optional<int> parentFd) {
    // A failure here goes straight to the caller and not through failurePath, because the roots
    // and manifests that failurePath scans and compares may not be filled in yet.
    if (auto checked = checkBeforeAnyChange(sourceFd, stageFd, parentFd); !checked) return Failure(checked.error());
    if (auto verified = verifyStage(); !verified) return failurePath(verified.error());
    // The order of the command is kept, and the index is also passed on to build the token for
    // temporary and backup names. The first failure stops the loop, and the changes already made
    // are handled by failurePath.
    for (std::size_t index = 0; index < command_.changes.size(); ++index) {
      if (auto changed = applyChange(index); !changed) return failurePath(changed.error());
    }
    // The last step whose failure may still be rolled back: the backups are all in place until
    // finish removes them.
    if (auto proven = proveApplied(); !proven) return failurePath(proven.error());
    // Past this point the workspace holds the staged set and the journal may say so: only
    // recovery decides what a failure means.
    if (auto finished = finish(); !finished) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    // Built only after finish, because receiptBase reads the clock for the completion time. That
    // time therefore includes the backup cleanup and the last scan.
    DoATaskWorkspaceNativeReceipt receipt = receiptBase(clock_, command_, startTime());
    receipt.status = std::string(Wire::kReceiptStatusApplied);
    receipt.applied_change_count = command_.authority.change_count;
    receipt.source_matched_approved_baseline = true;
    receipt.stage_matched_reviewed_change_set = true;
    receipt.final_readback_state = std::string(Wire::kReadbackReviewedChangeSet);
    return receipt;
  }

 private:
  // --- Checks before any change; nothing is changed and no journal exists ---

  WorkspaceResult<void> checkBeforeAnyChange(std::optional<int> sourceFd, std::optional<int> stageFd,
                                             std::optional<int> parentFd) {
    // The start time is formatted and then parsed back, so the deadline check uses the same value,
    // at the same precision, that a receipt would show.
    startText_ = formatTimestamp(clock_.wallMillis());
    const auto performBy = DoATaskWorkspaceApplyProtocol::parseDate(command_.claim.perform_by);
    // A deadline that can't be parsed is treated as one that has passed.
    if (!performBy) return Failure(DoATaskWorkspaceApplyBrokerError::approvalExpired);
    const auto start = DoATaskWorkspaceApplyProtocol::parseDate(startText_);
    // The deadline itself is already too late: with a perform_by of 12:00:00, a start at 12:00:00
    // is refused and one just before it is accepted.
    if (!start || *start >= *performBy) return Failure(DoATaskWorkspaceApplyBrokerError::approvalExpired);

    auto source = holdRoot(fs_, command_.source_root_path, false, sourceFd);
    if (!source) return Failure(source.error());
    // Stored in the member at once, so the descriptor stays open for the lock below and is closed
    // by the destructor if a later check fails.
    source_ = std::move(*source);
    // Before anything in the workspace is read: a second run on it is turned away untouched.
    auto lock = WorkspaceLock::take(fs_, source_.root.descriptor);
    if (!lock) return Failure(lock.error());
    lock_ = std::move(*lock);
    auto stage = holdRoot(fs_, command_.staging_root_path, true, stageFd);
    if (!stage) return Failure(stage.error());
    stage_ = std::move(*stage);
    // Without the held parent the journal could not be bound to the folder that holds the stage.
    if (!parentFd) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    // Splits the staging path into the parent folder and the leaf name. The leaf is used below to
    // show that this name in the held parent really leads to the held stage.
    auto location = stagingLocation(command_.staging_root_path);
    if (!location) return Failure(location.error());
    auto parent = holdRoot(fs_, location->parentPath, true, parentFd);
    if (!parent) return Failure(parent.error());
    parent_ = std::move(*parent);
    stagingLeaf_ = location->leaf;

    // Needs all three roots held, since it compares their devices and inodes as well as their
    // paths.
    if (auto bounded = checkBoundaries(); !bounded) return bounded;
    const auto child = stageIsHeldChild(fs_, stage_.root, parent_.root, stagingLeaf_);
    if (!child) return Failure(child.error());
    // Paths alone can't show this: the parent and the stage were opened separately, so the name
    // could lead to a different folder than the one held.
    if (!*child) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    // Clean-stage is turned away while the attempt reads the stage; one already emptying it
    // turns the attempt away instead.
    auto reading = WorkspaceLock::takeShared(fs_, stage_.root.descriptor);
    if (!reading) return Failure(reading.error());
    stageLock_ = std::move(*reading);

    // Both maps are built once and then serve as the expected state for every later comparison:
    // the baseline for what the source held, the staged map for what it must hold at the end.
    baseline_ = manifestMap(command_.baseline_manifest);
    staged_ = manifestMap(command_.staged_manifest);
    // These three are built in order of need. The context is given the root members, so they must
    // be filled first. The clock's callback dereferences `begin_`, and the gate is made from the
    // clock.
    begin_ = std::make_unique<BeginContext>(BeginContext{fs_, command_, source_.root, stage_.root, parent_.root,
                                                         stagingLeaf_, revision_, onBegin_, journal_});
    // The callback captures `this`, so the transaction must not be moved after this point. It is
    // only handed over here, and the attempt has not begun when this method returns.
    mutationClock_ = std::make_unique<DoATaskWorkspaceMutationClock>(
        *performBy, clock_, *start, [this](const std::string& startedAt) { return beginAttempt(*begin_, startedAt); });
    gate_ = mutationGate(*mutationClock_, journal_);
    return {};
  }

  // The whole stage is the reviewed set, its private-mode rule included, before the first change:
  // a stage that moved after review (or was written open to others) ends the attempt as a
  // conflict while nothing is touched, instead of being found after every change is installed.
  WorkspaceResult<void> verifyStage() {
    // The maps must be equal in full, so an extra file, a missing one or a different size, digest
    // or executable flag each count as a changed stage. A scan that fails counts the same way.
    const auto found = provenScan(fs_, stage_.root, workers_);
    if (!found || *found != staged_) return Failure(DoATaskWorkspaceApplyBrokerError::stageChanged);
    return {};
  }

  // Paths and identities are both compared because one folder can be reached under two names,
  // which only device and inode reveal. With the source at /w/project, a stage at /w/stages/s1
  // with parent /w/stages passes the path rules, while a stage at /w/project/tmp/s1 is refused.
  // The source may lie inside the stage's parent, as that case is not excluded.
  WorkspaceResult<void> checkBoundaries() const {
    const auto& s = source_.root;
    const auto& t = stage_.root;
    const auto& p = parent_.root;
    const bool identities = !(s.device == t.device && s.inode == t.inode) &&
                            !(s.device == p.device && s.inode == p.inode) && t.device == p.device;
    const bool locators = t.locatorPath != s.locatorPath && !within(t.locatorPath, s.locatorPath) &&
                          !within(s.locatorPath, t.locatorPath) && p.locatorPath != s.locatorPath &&
                          !within(p.locatorPath, s.locatorPath);
    if (!identities || !locators) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    return {};
  }

  // --- The changes ---

  WorkspaceResult<void> applyChange(std::size_t index) {
    // Both roots are checked again for each change, since a long run leaves time for a folder to
    // be moved or replaced between two files.
    if (auto held = verifyRoot(fs_, source_.root); !held) return held;
    if (auto held = verifyRoot(fs_, stage_.root); !held) return held;
    const DoATaskWorkspaceNativeChange& change = command_.changes[index];
    if (change.kind == Wire::kChangeKindAdded) return applyAdded(index, change.portable_path);
    if (change.kind == Wire::kChangeKindModified) return applyModified(index, change.portable_path);
    if (change.kind == Wire::kChangeKindDeleted) return applyDeleted(index, change.portable_path);
    // An unknown kind ends the attempt like any other failed change, so the changes before it are
    // rolled back.
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }

  std::string destinationOf(const std::string& path) const { return source_.root.path + "/" + path; }
  // For "a/b/c.txt" this gives the root plus "/a/b". For "c.txt", which has no slash, it gives the
  // root itself.
  std::string destinationParentOf(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? source_.root.path : source_.root.path + "/" + path.substr(0, slash);
  }

  // Brings the staged content into the workspace under a temporary name, without touching the
  // destination. The gate is passed along so that the copy is recorded too. On success the journal
  // exists and knows the temporary file's identity, which the callers rely on when they use
  // `journal_` afterwards.
  WorkspaceResult<DoATaskWorkspaceStagedCopy> copyIn(std::size_t index, const std::string& path,
                                                     const DoATaskWorkspaceNativeManifestEntry& expected,
                                                     std::string_view kind) {
    auto copy = copyStagedFile(fs_, stage_.root.path + "/" + path, stage_.root, source_.root, destinationParentOf(path),
                               expected, EngineNames::token(command_, index, kind), gate_);
    if (!copy) return Failure(copy.error());
    // Without a journal the copy could not be found again by recovery, so the attempt stops
    // instead of going on to install it.
    if (!journal_) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    if (auto marked = journal_->markTemporaryInstalled(portable(source_.root, copy->temporaryPath), copy->identity);
        !marked) {
      return Failure(marked.error());
    }
    return copy;
  }

  // The file a change replaces or deletes, proven to be the approved one; one that is not (other
  // content, another link, another owner) means the workspace moved under the attempt.
  WorkspaceResult<VerifiedRegularFile> openBaselineFile(const std::string& path,
                                                        const DoATaskWorkspaceNativeManifestEntry& before) {
    // Only these two errors are translated. A missing file keeps its ENOENT, which rollbackReason
    // later reads as a changed source, and a permission error stays as it is so that it can be
    // reported as a locked file.
    auto current = openVerifiedRegularFile(fs_, destinationOf(path), source_.root, before);
    if (!current && (current.error().is(DoATaskWorkspaceApplyBrokerError::applyFailed) ||
                     current.error().is(DoATaskWorkspaceApplyJournalError::invalid))) {
      return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
    }
    return current;
  }

  // The name still leads to the opened file, and it still holds the baseline content.
  WorkspaceResult<void> proveCurrent(const std::string& path, const VerifiedRegularFile& current,
                                     const DoATaskWorkspaceNativeManifestEntry& before) {
    // Two separate questions: whether the open descriptor still has the approved content, and
    // whether the name still leads to that same file. An editor that saves by replacing the file
    // would pass the first check and fail the second.
    if (auto held =
            verifyCleanupBackupDescriptor(fs_, current.descriptor.get(), source_.root, before, current.identity);
        !held) {
      return Failure(held.error());
    }
    return verifyRegularBackupLocator(fs_, path, source_.root, current.identity);
  }

  // The journal entry of a change that keeps the current file as its backup.
  static DoATaskWorkspaceApplyJournalOperation backupOperation(std::string_view kind, const std::string& path,
                                                               const std::string& backup,
                                                               const VerifiedRegularFile& current,
                                                               const DoATaskWorkspaceNativeManifestEntry& before) {
    // `after` is left unset, which is right for a deletion. A modification fills it in before the
    // operation is recorded.
    DoATaskWorkspaceApplyJournalOperation operation;
    operation.kind = std::string(kind);
    operation.portable_path = path;
    operation.backup_portable_path = backup;
    operation.backup_identity = current.identity;
    operation.before = before;
    return operation;
  }

  WorkspaceResult<void> applyAdded(std::size_t index, const std::string& path) {
    const auto staged = staged_.find(path);
    if (staged == staged_.end()) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    // Checked before any folder or copy is made, so a name that is already taken is refused with
    // nothing to clean up for this change.
    if (auto absent = ensureAbsent(fs_, source_.root, path); !absent) return absent;
    // Gets the undo log because folders created here must be undone as well. They count as undo
    // entries but not as applied files.
    if (auto parents = ensureParentDirectories(fs_, source_.root, path, staged_, gate_, undo_); !parents) {
      return parents;
    }
    auto copy = copyIn(index, path, staged->second, Wire::kChangeTokenKindNew);
    if (!copy) return Failure(copy.error());
    const std::string temporary = portable(source_.root, copy->temporaryPath);

    DoATaskWorkspaceApplyJournalOperation operation;
    operation.kind = std::string(Wire::kOperationKindAdded);
    operation.portable_path = path;
    operation.after = staged->second;
    // The operation is recorded before the rename. If the process stops between the two, the
    // journal names a change that may not have happened, which recovery can check. The other order
    // could leave a change that nothing records.
    auto installed = gate_(operation);
    // The exclusive rename fails if the destination has appeared since the check above, so a file
    // someone just created is not overwritten.
    if (installed) installed = renameExclusive(fs_, source_.root, temporary, path);
    if (!installed) {
      discardTemporary(*copy, staged->second);
      return installed;
    }
    // Pushed right after the rename and before the sync and verification, so a failure in either
    // of those still undoes the new file.
    undo_.push_back({DoATaskWorkspaceAppliedOperation::Added{destinationOf(path), staged->second, copy->identity}});
    ++appliedFiles_;
    if (auto synced = syncRelativeParent(fs_, source_.root, path); !synced) return synced;
    return verifyFile(fs_, destinationOf(path), source_.root, staged->second);
  }

  WorkspaceResult<void> applyModified(std::size_t index, const std::string& path) {
    const auto before = baseline_.find(path);
    const auto after = staged_.find(path);
    if (before == baseline_.end() || after == staged_.end())
      return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    // The descriptor stays open until the method returns, which lets the later proofs refer to
    // this exact file and not only to its name.
    auto current = openBaselineFile(path, before->second);
    if (!current) return Failure(current.error());
    auto copy = copyIn(index, path, after->second, Wire::kChangeTokenKindSwap);
    if (!copy) return Failure(copy.error());
    const std::string temporary = portable(source_.root, copy->temporaryPath);
    // From the swap on, the temporary name holds the old file: it is the backup.
    if (auto swapped = swapIn(path, temporary, *current, before->second, after->second); !swapped) {
      // The identity passed is that of the copy. If the temporary name held the old file instead,
      // the proof would fail and the old file would not be deleted.
      discardTemporary(*copy, after->second);
      return swapped;
    }
    if (auto synced = syncRelativeParent(fs_, source_.root, path); !synced) return synced;
    if (auto kept = verifyRegularBackupLocator(fs_, temporary, source_.root, current->identity); !kept) return kept;
    // `journal_` needs no test here because copyIn has already refused to continue without one.
    if (auto marked = journal_->markBackupInstalled(temporary, current->identity); !marked) return marked;
    // A failure between the swap and this line has no undo entry. The old file then still sits
    // under the temporary name, where nothingLeftBehind finds it, so the attempt is not reported
    // as reverted.
    undo_.push_back({DoATaskWorkspaceAppliedOperation::Modified{
        destinationOf(path), copy->temporaryPath, before->second, after->second, current->identity, copy->identity}});
    ++appliedFiles_;
    // Both halves of the swap are verified: the backup must hold the approved old content for an
    // undo to be worth anything, and the destination must hold the new content.
    if (auto kept = verifyFile(fs_, copy->temporaryPath, source_.root, before->second); !kept) return kept;
    return verifyFile(fs_, destinationOf(path), source_.root, after->second);
  }

  // Journals the modification and swaps the copy in, each step after the current file was proven
  // again; a refusal leaves the copy unswapped.
  WorkspaceResult<void> swapIn(const std::string& path, const std::string& temporary,
                               const VerifiedRegularFile& current, const DoATaskWorkspaceNativeManifestEntry& before,
                               const DoATaskWorkspaceNativeManifestEntry& after) {
    // Proven once before recording, so that the journal describes the real file, and again after
    // it, because writing the record takes time in which the file may change.
    if (auto proven = proveCurrent(path, current, before); !proven) return proven;
    auto operation = backupOperation(Wire::kOperationKindModified, path, temporary, current, before);
    operation.after = after;
    if (auto recorded = gate_(operation); !recorded) return recorded;
    if (auto proven = proveCurrent(path, current, before); !proven) return proven;
    // The swap exchanges the two names in one step, so the path is never missing and the old file
    // is kept without a second copy.
    return renameSwap(fs_, source_.root, temporary, path);
  }

  // A copy that was never put in place is this attempt's own object, of known identity: it is
  // proven and deleted, so a refusal between a copy and its installation leaves nothing behind.
  // One that fails a proof stays for recovery, recorded by its "temporary" operation.
  void discardTemporary(const DoATaskWorkspaceStagedCopy& copy, const DoATaskWorkspaceNativeManifestEntry& expected) {
    (void)cleanupRegularBackup(fs_, copy.temporaryPath, source_.root, expected, copy.identity, true);
  }

  // The file is moved to a backup name and not unlinked, so the deletion can be undone until
  // finish removes the backups.
  WorkspaceResult<void> applyDeleted(std::size_t index, const std::string& path) {
    const auto before = baseline_.find(path);
    if (before == baseline_.end()) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    auto current = openBaselineFile(path, before->second);
    if (!current) return Failure(current.error());
    const std::string backupPath = EngineNames::deletedBackupPath(
        source_.root, EngineNames::token(command_, index, Wire::kChangeTokenKindDeleted));
    const std::string backup = portable(source_.root, backupPath);
    // The backup name must be free before the journal claims it, or recovery could take someone
    // else's file for the backup.
    if (auto absent = ensureAbsent(fs_, source_.root, backup); !absent) return absent;
    if (auto proven = proveCurrent(path, *current, before->second); !proven) return proven;

    const auto operation = backupOperation(Wire::kOperationKindDeleted, path, backup, *current, before->second);
    if (auto recorded = gate_(operation); !recorded) return recorded;
    if (auto proven = proveCurrent(path, *current, before->second); !proven) return proven;
    if (auto moved = renameExclusive(fs_, source_.root, path, backup); !moved) return moved;
    // The file's old folder and the backup's folder can differ, and a move between folders is
    // durable only when both are synced.
    if (auto synced = syncRelativeParents(fs_, source_.root, {path, backup}); !synced) return synced;
    if (auto kept = verifyRegularBackupLocator(fs_, backup, source_.root, current->identity); !kept) return kept;
    if (!journal_) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    if (auto marked = journal_->markBackupInstalled(backup, current->identity); !marked) return marked;
    // As with a modification, the entry is made only once the backup is marked. A failure before
    // this line leaves the backup to nothingLeftBehind.
    undo_.push_back({DoATaskWorkspaceAppliedOperation::Deleted{destinationOf(path), backupPath, before->second,
                                                               current->identity}});
    ++appliedFiles_;
    return verifyFile(fs_, backupPath, source_.root, before->second);
  }

  // --- Completion ---

  IgnoreSet backupPaths() const {
    // Collects the names the attempt itself added to the workspace as backups, so that the scan
    // does not report them as extra files. Operations without a backup, such as an added file,
    // contribute nothing.
    IgnoreSet ignoring;
    for (const DoATaskWorkspaceAppliedOperation& operation : undo_) {
      if (const auto* directory = std::get_if<DoATaskWorkspaceAppliedOperation::RemovedDirectory>(&operation.value)) {
        ignoring.insert(portable(source_.root, directory->backup));
      } else if (const auto* modified = std::get_if<DoATaskWorkspaceAppliedOperation::Modified>(&operation.value)) {
        ignoring.insert(portable(source_.root, modified->backup));
      } else if (const auto* deleted = std::get_if<DoATaskWorkspaceAppliedOperation::Deleted>(&operation.value)) {
        ignoring.insert(portable(source_.root, deleted->backup));
      }
    }
    return ignoring;
  }

  WorkspaceResult<void> proveApplied() {
    // Runs before the scans because it may add undo entries of its own, whose backups must be in
    // the ignore set built on the next step.
    if (auto removed = removeObsoleteDirectories(fs_, source_.root, baseline_, staged_, gate_, undo_); !removed) {
      return removed;
    }
    const auto source = scan(fs_, source_.root, backupPaths(), workers_);
    if (!source) return Failure(source.error());
    // The stage was compared before the first change, but the copies were read from it since then.
    // A second scan shows that it still matches after the last read.
    const auto stage = scan(fs_, stage_.root, {}, workers_);
    if (!stage) return Failure(stage.error());
    if (*source != staged_) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
    if (*stage != staged_) return Failure(DoATaskWorkspaceApplyBrokerError::stageChanged);
    return {};
  }

  WorkspaceResult<void> finish() {
    if (!journal_) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    // Marked before the backups are deleted. After the first deletion a full rollback is
    // impossible, so the journal must already say that the new state is the one to keep.
    if (auto marked = journal_->markApplied(); !marked) return marked;
    if (auto cleaned = cleanupBackups(fs_, undo_, source_.root, *journal_); !cleaned) return cleaned;
    // No names are ignored this time, so a backup that was not removed appears as an extra entry
    // and makes the comparison fail.
    const auto source = scan(fs_, source_.root, {}, workers_);
    if (!source) return Failure(source.error());
    if (*source != staged_) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    return removeJournalUnlessRetained();
  }

  WorkspaceResult<void> removeJournalUnlessRetained() {
    // Having no journal counts as success: a conflict found before the first change has none to
    // remove.
    if (!journal_ || retainJournal_) return {};
    return journal_->remove();
  }

  // --- After a failure in the changes or the completion scans ---

  std::string startTime() const {
    // Prefers the time at which the first mutation began. If none did, as in a conflict found by
    // verifyStage, the time of the initial checks is used.
    return mutationClock_ && mutationClock_->startedAt() ? *mutationClock_->startedAt() : startText_;
  }

  WorkspaceResult<DoATaskWorkspaceNativeReceipt> failurePath(const EngineFailure& failure) {
    // Returned before any rollback, so the workspace, its backups and the journal stay just as
    // recovery needs to find them.
    if (failure.is(DoATaskWorkspaceApplyBrokerError::recoveryRequired)) return Failure(failure);
    if (undo_.empty()) {
      // Operations were recorded but none reached the undo log, for example when the first change
      // made its copy and the rename then failed. There is nothing here to roll back from, so the
      // journal is kept for recovery.
      if (journal_ && !journal_->operations().empty())
        return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
      auto conflict = conflictReceiptIfProvable(fs_, clock_, command_, source_.root, stage_.root, baseline_, staged_,
                                                startTime(), failure, workers_);
      if (!conflict) return Failure(failure);
      if (auto removed = removeJournalUnlessRetained(); !removed) return Failure(removed.error());
      return conflict;
    }
    // Rolls back first and scans second, so the read-back state describes what the workspace holds
    // after the undo.
    const RollbackOutcome undone = rollback(fs_, undo_, source_.root, stage_.root);
    const auto source = provenScan(fs_, source_.root, workers_);
    const auto stage = provenScan(fs_, stage_.root, workers_);
    // The undo log held only folders here, so no file change has to be accounted for and the
    // original failure is returned in place of a receipt.
    if (appliedFiles_ == 0) return Failure(failure);
    // A stage changed under the attempt (by hand: clean-stage waits for it) is said so; the undo
    // needs only the workspace and the journal, so the attempt still settles here.
    const bool stageMatched = stage && *stage == staged_;
    DoATaskWorkspaceNativeReceipt receipt = receiptBase(clock_, command_, startTime());
    receipt.applied_change_count = appliedFiles_;
    receipt.source_matched_approved_baseline = true;
    receipt.stage_matched_reviewed_change_set = stageMatched;
    receipt.final_readback_state = std::string(readbackState(source, baseline_, staged_));
    // Every operation proven undone: the attempt is reverted, whatever else changed meanwhile (that
    // is someone else's, and the read-back state says so).
    if (undone.left == 0 && undone.reverted == appliedFiles_ && nothingLeftBehind()) {
      if (auto removed = removeJournalUnlessRetained(); !removed) return Failure(removed.error());
      receipt.status = std::string(Wire::kReceiptStatusReverted);
      receipt.reverted_change_count = appliedFiles_;
      // A changed stage takes precedence over the failure that stopped the attempt.
      receipt.failure_reason = stageMatched ? rollbackReason(failure) : std::string(Wire::kFailureStageChanged);
      return receipt;
    }
    // Paths left as they were found keep their backups, and the journal stays for recovery.
    receipt.status = std::string(Wire::kReceiptStatusUncertain);
    // Capped so that the receipt can't report more reverted changes than applied ones.
    receipt.reverted_change_count = std::min(undone.reverted, appliedFiles_);
    receipt.reconciliation_required = true;
    receipt.failure_reason = std::string(Wire::kFailureRollbackFailed);
    return receipt;
  }

  // No name the journal gave a temporary or a backup still exists: a step that stopped between
  // its rename and its undo entry, or a copy that could not be discarded, is still there.
  bool nothingLeftBehind() {
    if (!journal_) return true;
    for (const DoATaskWorkspaceApplyJournalOperation& operation : journal_->operations()) {
      // A temporary operation names its file in `portable_path`, and the others name theirs in
      // `backup_portable_path`. An added file has no backup and is skipped, since its copy has a
      // temporary operation of its own.
      const std::optional<std::string> artifact = operation.kind == Wire::kOperationKindTemporary
                                                      ? std::optional(operation.portable_path)
                                                      : operation.backup_portable_path;
      if (!artifact) continue;
      const auto exists = pathExists(fs_, source_.root, *artifact);
      // A failed lookup counts as something left behind: absence must be proven before the attempt
      // may be called reverted.
      if (!exists || *exists) return false;
    }
    return true;
  }

  FileSystem& fs_;
  const Clock& clock_;
  const DoATaskWorkspaceNativeCommand& command_;
  BeginHook onBegin_;
  std::optional<std::int64_t> revision_;
  bool retainJournal_;
  const HashWorkers& workers_;

  std::string startText_;
  HeldRoot source_;
  // Members are destroyed in reverse order, so each lock declared here is released before the root
  // it was taken on is closed. Keep that order when adding members.
  WorkspaceLock lock_;
  HeldRoot stage_;
  WorkspaceLock stageLock_;
  HeldRoot parent_;
  std::string stagingLeaf_;
  ManifestMap baseline_;
  ManifestMap staged_;
  // Not assigned anywhere in this class: the begin context and the gate are both handed this slot.
  // It is empty until the attempt begins, which is why most uses test it first.
  JournalSlot journal_;
  std::unique_ptr<BeginContext> begin_;
  std::unique_ptr<DoATaskWorkspaceMutationClock> mutationClock_;
  RecordMutation gate_;
  // Holds folder operations as well as files, in the order they were made.
  UndoLog undo_;
  // Counts files only. Adding a file in a new folder can give two undo entries but raises this by
  // one, so the size of the undo log can't replace it.
  std::int64_t appliedFiles_ = 0;
};

}  // namespace

WorkspaceResult<DoATaskWorkspaceNativeReceipt> apply(FileSystem& fs, const Clock& clock,
                                                     const DoATaskWorkspaceNativeCommand& command, BeginHook onBegin,
                                                     const ApplyOptions& options) {
  // The transaction lives for this one call, so the locks and roots are released only after the
  // receipt has been built.
  Transaction transaction(fs, clock, command, std::move(onBegin), options.workspaceGrantRevision,
                          options.retainJournalAfterTerminal, options.workers);
  return transaction.run(options.sourceDescriptor, options.stageDescriptor, options.stagingParentDescriptor);
}

WorkspaceResult<DoATaskWorkspaceNativeReceipt> conflictReceiptIfProvable(
    FileSystem& fs, const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
    const DoATaskWorkspaceRoot& source, const DoATaskWorkspaceRoot& stage, const ManifestMap& baseline,
    const ManifestMap& staged, const std::string& startedAt, const EngineFailure& originalError,
    const HashWorkers& workers) {
  const auto sourceScan = provenScan(fs, source, workers);
  const auto stageScan = provenScan(fs, stage, workers);
  // A tree that can't be scanned counts as not matching.
  const bool sourceMatched = sourceScan && *sourceScan == baseline;
  const bool stageMatched = stageScan && *stageScan == staged;
  // A conflict is provable only when one side moved and the other did not. If both match, the
  // cause lies elsewhere, such as a full disk. If neither does, no single side can be blamed. Both
  // cases return the original error.
  if (sourceMatched == stageMatched) return Failure(originalError);
  return conflictReceipt(receiptBase(clock, command, startedAt), sourceMatched);
}

std::string_view readbackState(const std::optional<ManifestMap>& source, const ManifestMap& baseline,
                               const ManifestMap& staged) {
  if (!source) return Wire::kReadbackUnavailable;
  // The baseline is tested first, so if both manifests were equal the answer would be the approved
  // baseline.
  if (*source == baseline) return Wire::kReadbackApprovedBaseline;
  if (*source == staged) return Wire::kReadbackReviewedChangeSet;
  return Wire::kReadbackDifferent;
}

std::string failureReason(const EngineFailure& error) {
  // Tested before the error number, because an expired approval is the broker's own error and
  // would otherwise end in the default case.
  if (error.is(DoATaskWorkspaceApplyBrokerError::approvalExpired)) return std::string(Wire::kFailureApprovalInvalid);
  switch (error.posixCode()) {
    // These three are reported with one word, whether the system refused permission or the file
    // was in use. Errors with any other number fall to the default, except a full disk.
    case EPERM:
    case EACCES:
    case EBUSY:
      return std::string(Wire::kFailureFileLocked);
    case ENOSPC:
      return std::string(Wire::kFailureDiskFull);
    default:
      return std::string(Wire::kFailureApplyFailed);
  }
}

ManifestMap manifestMap(const std::vector<DoATaskWorkspaceNativeManifestEntry>& manifest) {
  ManifestMap map;
  map.reserve(manifest.size());
  // `emplace` keeps the first entry for a path and ignores later ones, so a list that names a path
  // twice gives one map entry.
  for (const DoATaskWorkspaceNativeManifestEntry& entry : manifest) map.emplace(entry.portable_path, entry);
  return map;
}

// Fills in the identifiers and times that the receipts share. Status, flags, applied counts and
// reasons are left to the caller, which must set those its outcome needs.
DoATaskWorkspaceNativeReceipt receiptBase(const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
                                          const std::string& startedAt) {
  const auto& authority = command.authority;
  DoATaskWorkspaceNativeReceipt receipt;
  receipt.version = std::string(Wire::kLocalWorkspaceStagingVersion);
  receipt.apply_attempt_id = authority.apply_attempt_id;
  receipt.staging_id = authority.staging_id;
  receipt.change_set_id = authority.change_set_id;
  receipt.execution_id = authority.execution_id;
  receipt.source_root_handle_sha256 = authority.source_root_handle_sha256;
  receipt.change_count = authority.change_count;
  receipt.started_at = startedAt;
  // The clock is read at this call, so call this after the work and the scans are done, or the
  // completion time will be too early.
  receipt.completed_at = formatTimestamp(clock.wallMillis());
  return receipt;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
