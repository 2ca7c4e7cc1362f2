/*
 * Works out how an earlier apply attempt ended and answers with a receipt, making no repairs
 * itself. readback first holds the source, stage and staging-parent roots and takes both locks,
 * because the journal and the scans are judged against those roots. The journal's phase and
 * operations, the backups still present and a scan of the source then decide between applied and
 * reverted. A journal without operations is settled separately as cancelled and removed. A source
 * that fits no known outcome gives recoveryRequired.
 */
#include "workspace/readback.h"

#include <errno.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "workspace/apply_journal.h"
#include "workspace/apply_transaction.h"
#include "workspace/file_verification.h"
#include "workspace/manifest_scan.h"
#include "workspace/wire.h"
#include "workspace/workspace_lock.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

namespace {

// The kinds that touch a file which already existed; validateRecoveryBackupIdentities demands a
// complete backup record for each of them.
bool isFileBackup(const DoATaskWorkspaceApplyJournalOperation& operation) {
  return operation.kind == Wire::kOperationKindModified || operation.kind == Wire::kOperationKindDeleted;
}

// The changes a reverted attempt had made: files and removed folders, at most what was approved.
std::int64_t revertedChanges(const JournalOperations& operations, std::int64_t changeCount) {
  const auto recorded =
      std::count_if(operations.begin(), operations.end(), [](const DoATaskWorkspaceApplyJournalOperation& operation) {
        return operation.kind == Wire::kOperationKindAdded || isFileBackup(operation) ||
               operation.kind == Wire::kOperationKindRemovedDirectory;
      });
  // The cap matters because removed folders are counted too: with 3 approved changes and 3 file
  // operations plus 1 removed folder, 4 are recorded and 3 are reported.
  return std::min<std::int64_t>(changeCount, recorded);
}

// An attempt that journalled no operation changed nothing (it stopped between creating its journal
// and its first change): the journal settles here, or no later run could ever answer for it, and
// the attempt is reported as not applied, with the workspace as it is now.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> settleEmptyJournal(
    FileSystem& fs, const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
    DoATaskWorkspaceApplyJournal& journal, const DoATaskWorkspaceRoot& source, const ManifestMap& baseline,
    const ManifestMap& staged, const HashWorkers& workers) {
  // Stays empty when the scan fails, which is not the same as an empty workspace. The failure does
  // not stop the settling; readbackState receives the empty value instead.
  std::optional<ManifestMap> found;
  if (auto scanned = scanBetweenRootChecks(fs, source, {}, workers)) found = std::move(*scanned);
  // The receipt is built only after the journal is gone, so a failed removal is reported as an
  // error and a later run can try again.
  if (auto removed = journal.remove(); !removed) return Failure(removed.error());
  return recoveryReceipt(clock, command, journal.startedAt(), Wire::kReceiptStatusCancelled,
                         readbackState(found, baseline, staged), Wire::kFailureCancelled, 0, 0);
}

}  // namespace

WorkspaceResult<DoATaskWorkspaceNativeReceipt> readback(FileSystem& fs, const Clock& clock,
                                                        const DoATaskWorkspaceNativeCommand& command,
                                                        const ApplyOptions& options) {
  const HashWorkers& workers = options.workers;
  auto source = holdResolvedRoot(fs, command.source_root_path, false, options.sourceDescriptor);
  if (!source) return Failure(source.error());
  // Another run holds the workspace: what it will leave is not known yet, so only a later run can
  // tell. Nothing is read meanwhile.
  const auto lock = WorkspaceLock::take(fs, source->root.descriptor);
  if (!lock) {
    if (WorkspaceLock::isHeldElsewhere(lock.error()))
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    return Failure(lock.error());
  }
  auto stage = holdResolvedRoot(fs, command.staging_root_path, true, options.stageDescriptor);
  if (!stage) return Failure(stage.error());
  // Splits the stage path into the parent to hold and the leaf name that the stage must have
  // inside it.
  const auto location = stagingLocation(command.staging_root_path);
  if (!location) return Failure(location.error());
  auto parent = holdResolvedRoot(fs, location->parentPath, true, options.stagingParentDescriptor);
  if (!parent) return Failure(parent.error());
  const DoATaskWorkspaceRoot& s = source->root;
  const DoATaskWorkspaceRoot& t = stage->root;
  const DoATaskWorkspaceRoot& p = parent->root;

  // Device and inode are compared together, since inode numbers repeat across devices and two
  // paths may lead to one directory. The source must be neither the stage nor its parent, and the
  // stage must share its parent's device.
  if ((s.device == t.device && s.inode == t.inode) || (s.device == p.device && s.inode == p.inode) ||
      t.device != p.device) {
    return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  }
  // Ties the path to the held directory: the leaf inside the held parent must still be the stage
  // that was opened.
  const auto child = stageIsHeldChild(fs, t, p, location->leaf);
  if (!child) return Failure(child.error());
  if (!*child) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  // Clean-stage waits while the stage is read; a stage being emptied now can only be told later.
  const auto reading = WorkspaceLock::takeShared(fs, stage->root.descriptor);
  if (!reading) {
    if (WorkspaceLock::isHeldElsewhere(reading.error()))
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    return Failure(reading.error());
  }

  auto loaded = DoATaskWorkspaceApplyJournal::load(fs, command, p.descriptor);
  if (!loaded) return Failure(loaded.error());
  // The outer result reports a failed load, the inner one a journal that does not exist. Without a
  // journal nothing shows what the attempt did, so no receipt is given.
  if (!*loaded) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
  DoATaskWorkspaceApplyJournal& journal = **loaded;
  // The stage's device is passed for the parent too; the check above has already established that
  // they are equal.
  if (auto bound = journal.assertRootIdentity(s.device, s.inode, t.device, t.inode, t.device, p.inode); !bound) {
    return Failure(bound.error());
  }
  const auto baseline = manifestMap(command.baseline_manifest);
  const auto staged = manifestMap(command.staged_manifest);
  // Decided before the stage is scanned, so an attempt that changed nothing can be settled even if
  // its stage no longer matches the manifest.
  if (journal.operations().empty())
    return settleEmptyJournal(fs, clock, command, journal, s, baseline, staged, workers);

  const auto stageScan = scanBetweenRootChecks(fs, t, {}, workers);
  if (!stageScan) return Failure(stageScan.error());
  // The whole maps are compared, so a missing, extra or altered entry each counts as a changed
  // stage.
  if (*stageScan != staged) return Failure(DoATaskWorkspaceApplyBrokerError::stageChanged);

  const auto& operations = journal.operations();
  const auto backupsPresent = validateRecoveryBackupIdentities(fs, operations, s);
  if (!backupsPresent) return Failure(backupsPresent.error());
  const auto artifacts = recoveryArtifactPaths(operations);
  if (!artifacts) return Failure(artifacts.error());
  const auto found = scanBetweenRootChecks(fs, s, *artifacts, workers);
  if (!found) return Failure(found.error());

  const std::int64_t changes = command.authority.change_count;
  // Both conditions are needed: the phase alone says nothing about later edits to the source, and
  // a matching source alone does not show that the journal reached its applied phase.
  if (journal.phase() == Wire::kJournalPhaseApplied && *found == staged) {
    // Still holding an old file: only recovery may finish the attempt.
    if (*backupsPresent) return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    return recoveryReceipt(clock, command, journal.startedAt(), Wire::kReceiptStatusApplied,
                           Wire::kReadbackReviewedChangeSet, std::nullopt, changes, 0);
  }
  // The phase is not consulted here: a source equal to the baseline counts as reverted however far
  // the journal had got.
  if (*found == baseline && !operations.empty()) {
    const std::int64_t reverted = revertedChanges(operations, changes);
    return recoveryReceipt(clock, command, journal.startedAt(), Wire::kReceiptStatusReverted,
                           Wire::kReadbackApprovedBaseline, Wire::kFailureApplyFailed, reverted, reverted);
  }
  // Reached, for example, when one of three changes is in place: the source then equals neither
  // manifest.
  return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
}

// Gives true when at least one backup is still present, false when none is, and an error when a
// record is incomplete or a backup fails its checks. readback uses the flag to withhold the
// applied receipt.
WorkspaceResult<bool> validateRecoveryBackupIdentities(FileSystem& fs, const JournalOperations& operations,
                                                       const DoATaskWorkspaceRoot& source) {
  bool found = false;
  for (const DoATaskWorkspaceApplyJournalOperation& operation : operations) {
    if (!isFileBackup(operation)) continue;
    // Tests every optional that is dereferenced below, so a half-written record ends in
    // recoveryRequired.
    if (!operation.backup_installed || !operation.backup_portable_path || !operation.backup_identity ||
        !operation.before) {
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    }
    const std::string backup = portable(source, *operation.backup_portable_path);
    const auto status = statRelative(fs, source, backup);
    if (!status) {
      // Only ENOENT means that the backup is absent. Any other error leaves its presence unknown
      // and is passed up.
      if (status.error().posixCode() != ENOENT) return Failure(status.error());
      // An absent backup is accepted only if the journal says it was cleaned; otherwise the old
      // file is unaccounted for.
      if (operation.backup_cleaned) continue;
      return Failure(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
    }
    if (auto kept = verifyRegularBackupLocator(fs, backup, source, *operation.backup_identity); !kept) {
      return Failure(kept.error());
    }
    // Opening is itself the check, against the file's recorded state before the change; the opened
    // file is not used further.
    const auto opened = openVerifiedRegularFile(fs, backup, source, *operation.before);
    if (!opened) return Failure(opened.error());
    found = true;
  }
  return found;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
