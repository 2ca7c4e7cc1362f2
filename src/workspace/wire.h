/*
 * Gives the command, receipt, journal and cleanup messages one shared spelling for each version,
 * fixed value and member name. Values sit directly in Wire and member names in Wire::Key, so a
 * message is built or read by pairing a name from the inner namespace with a value from the outer
 * one. Several words appear more than once because they belong to different members; some are
 * deliberate aliases and others are independent constants. The V2 session has its own set in
 * NativeV2Wire but takes the platform name from here, and it compares decoded commands with its
 * wire object.
 */
#pragma once
// Fixed strings of the workspace-apply messages: versions, fixed values and JSON keys. Each is
// written once here; decoders, encoders and the engine refer to these names.

#include <string_view>

namespace zorvat::workspace::Wire {

// Versions and fixed values.
inline constexpr std::string_view kNativeWireVersion = "zorvat.do-a-task-workspace-native-wire/v1";
// Each format carries its own version text and number: the ones here end in /v1 while the apply
// journal stands at /v4. Raising one leaves the others as they are.
inline constexpr std::string_view kNativeApplyVersion = "zorvat.do-a-task-workspace-native-apply/v1";
inline constexpr std::string_view kLocalWorkspaceStagingVersion = "zorvat.do-a-task-local-workspace-staging/v1";
inline constexpr std::string_view kManifestDigestVersion = "zorvat.do-a-task-local-workspace-manifest/v1";
inline constexpr std::string_view kMaterializationVersion = "zorvat.do-a-task-workspace-native-materialization/v1";
inline constexpr std::string_view kStageCleanupVersion = "zorvat.do-a-task-workspace-native-stage-cleanup/v1";

// Also used by the V2 wire check, which compares the authority's platform with it, so a new
// spelling here would change what both protocols accept.
inline constexpr std::string_view kPlatformMacos = "macos";
inline constexpr std::string_view kClaimStatusClaimed = "claimed";
inline constexpr std::string_view kEngineCodexLocal = "codex_local";
inline constexpr std::string_view kEngineClaudeLocal = "claude_local";
inline constexpr std::string_view kApplyStartedType = "apply_started";

inline constexpr std::string_view kEntryKindFile = "file";
inline constexpr std::string_view kEntryKindDirectory = "directory";
// Change kinds share no word with the entry kinds above, so a value from one set is never valid in
// the other.
inline constexpr std::string_view kChangeKindAdded = "added";
inline constexpr std::string_view kChangeKindModified = "modified";
inline constexpr std::string_view kChangeKindDeleted = "deleted";

// Has no leading dot and does not begin with kReservedArtifactPrefix, so a starts-with test for
// reserved names does not match a stage directory's own leaf.
inline constexpr std::string_view kStageLeafPrefix = "do-a-task-";
inline constexpr std::string_view kStageCleanupStatusContentsRemoved = "contents_removed";
// Begins with the 18 characters of kReservedArtifactPrefix, so a tombstone counts as a reserved
// name, unlike the stage leaf above.
inline constexpr std::string_view kCleanupTombstonePrefix = ".zorvat-do-a-task-cleanup-stage-";

// Apply journal.
inline constexpr std::string_view kJournalVersion = "zorvat.do-a-task-workspace-apply-journal/v4";
// A journal has two phases. "applied" is also a receipt status, but the constants are separate:
// respelling the phase would make journals written earlier unreadable, while respelling the status
// would change the receipt.
inline constexpr std::string_view kJournalPhaseApplying = "applying";
inline constexpr std::string_view kJournalPhaseApplied = "applied";
// Prefix and suffix enclose a middle part: with X as the middle, the leaf reads
// ".zorvat-do-a-task-apply-X.json". The prefix is itself a reserved name.
inline constexpr std::string_view kJournalLeafPrefix = ".zorvat-do-a-task-apply-";
inline constexpr std::string_view kJournalLeafSuffix = ".json";
inline constexpr std::string_view kJournalTemporaryInfix = ".tmp-";
// The first characters of every name the engine creates in a workspace or next to a stage.
inline constexpr std::string_view kReservedArtifactPrefix = ".zorvat-do-a-task-";
inline constexpr std::string_view kOperationKindTemporary = "temporary";
inline constexpr std::string_view kOperationKindCreatedDirectory = "created_directory";
// Defined through the change kinds so that the two spellings cannot drift apart. The price is that
// renaming a change kind also renames a journal operation, which alters the journal format and so
// concerns kJournalVersion too. The other three operation kinds have no counterpart among the
// changes.
inline constexpr std::string_view kOperationKindAdded = kChangeKindAdded;
inline constexpr std::string_view kOperationKindModified = kChangeKindModified;
inline constexpr std::string_view kOperationKindDeleted = kChangeKindDeleted;
inline constexpr std::string_view kOperationKindRemovedDirectory = "removed_directory";
// Names the apply engine gives its temporaries, backups and isolation names (engine_names.h).
inline constexpr std::string_view kChangeTokenKindNew = "new";
inline constexpr std::string_view kChangeTokenKindSwap = "swap";
// Written out rather than aliased to kChangeKindDeleted: this word goes into file names, so it
// stays the same even if the message value is respelled.
inline constexpr std::string_view kChangeTokenKindDeleted = "deleted";
// Each artifact prefix spells out the reserved prefix in full, because string views cannot be
// joined with a plus sign. Changing kReservedArtifactPrefix therefore means changing this one, the
// two after it, kJournalLeafPrefix and kCleanupTombstonePrefix by hand; one left behind would no
// longer be recognised as reserved. None of the five is the start of another, so a starts-with
// test tells them apart. The closest two, "cleanup-backup-" and "cleanup-stage-", part after
// "cleanup-".
inline constexpr std::string_view kDirectoryBackupPrefix = ".zorvat-do-a-task-directory-";
inline constexpr std::string_view kCleanupBackupPrefix = ".zorvat-do-a-task-cleanup-backup-";
inline constexpr std::string_view kRollbackIsolationPrefix = ".zorvat-do-a-task-rollback-";
// Receipt values of the apply.
inline constexpr std::string_view kReceiptStatusApplied = "applied";
inline constexpr std::string_view kReceiptStatusReverted = "reverted";
inline constexpr std::string_view kReceiptStatusUncertain = "uncertain";
inline constexpr std::string_view kReceiptStatusConflict = "conflict";
// The receipt of an attempt that turned out to have changed nothing, and its reason.
inline constexpr std::string_view kReceiptStatusCancelled = "cancelled";
// The same word as the status above but for a different member: one states how the attempt ended,
// the other why.
inline constexpr std::string_view kFailureCancelled = "cancelled";
inline constexpr std::string_view kReadbackReviewedChangeSet = "reviewed_change_set";
inline constexpr std::string_view kReadbackApprovedBaseline = "approved_baseline";
// This state and "unavailable" have no counterpart in NativeV2Wire, which names only the two
// readback states above.
inline constexpr std::string_view kReadbackDifferent = "different";
inline constexpr std::string_view kReadbackUnavailable = "unavailable";
inline constexpr std::string_view kFailureApprovalInvalid = "approval_invalid";
// File locked, disk full, apply failed and rollback failed exist only in this set; NativeV2Wire
// has no constants for them, so a V2 receipt needs another of its failures in their place.
inline constexpr std::string_view kFailureFileLocked = "file_locked";
inline constexpr std::string_view kFailureDiskFull = "disk_full";
inline constexpr std::string_view kFailureApplyFailed = "apply_failed";
inline constexpr std::string_view kFailureRollbackFailed = "rollback_failed";
inline constexpr std::string_view kFailureSourceChanged = "source_changed";
inline constexpr std::string_view kFailureStageChanged = "stage_changed";

// JSON keys (snake_case wire names).
namespace Key {
// Command.
inline constexpr std::string_view kWireVersion = "wire_version";
// A separate member from "wire_version" above; the two keys are not interchangeable.
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kPlatform = "platform";
inline constexpr std::string_view kAuthority = "authority";
inline constexpr std::string_view kClaim = "claim";
inline constexpr std::string_view kLocalNonce = "local_nonce";
// In a V2 session the two root paths must match the locator paths of the held roots, and the two
// snapshot hashes below must match the wire's reviewed manifest.
inline constexpr std::string_view kSourceRootPath = "source_root_path";
inline constexpr std::string_view kStagingRootPath = "staging_root_path";
inline constexpr std::string_view kSourceSnapshotSha256 = "source_snapshot_sha256";
inline constexpr std::string_view kStagedSnapshotSha256 = "staged_snapshot_sha256";
inline constexpr std::string_view kChanges = "changes";
inline constexpr std::string_view kBaselineManifest = "baseline_manifest";
inline constexpr std::string_view kStagedManifest = "staged_manifest";
// Authority and claim.
inline constexpr std::string_view kApplyAttemptId = "apply_attempt_id";
// The V2 wire calls this value "stageId", and validatePrivateCommand requires the two to be equal.
inline constexpr std::string_view kStagingId = "staging_id";
inline constexpr std::string_view kChangeSetId = "change_set_id";
inline constexpr std::string_view kExecutionId = "execution_id";
// The command is flat, so each root has its own key here, where the V2 wire uses one
// "handleSha256" inside two root objects.
inline constexpr std::string_view kSourceRootHandleSha256 = "source_root_handle_sha256";
inline constexpr std::string_view kStagingRootHandleSha256 = "staging_root_handle_sha256";
inline constexpr std::string_view kChangeCount = "change_count";
// Matched against authority.approval.fingerprint of the V2 wire.
inline constexpr std::string_view kApplyApprovalFingerprint = "apply_approval_fingerprint";
inline constexpr std::string_view kExpiresAt = "expires_at";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kDesktopInstanceId = "desktop_instance_id";
inline constexpr std::string_view kEngineId = "engine_id";
inline constexpr std::string_view kLocalNonceSha256 = "local_nonce_sha256";
inline constexpr std::string_view kClaimedAt = "claimed_at";
inline constexpr std::string_view kPerformBy = "perform_by";
// Manifest entry and change.
inline constexpr std::string_view kPortablePath = "portable_path";
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kSha256 = "sha256";
inline constexpr std::string_view kByteSize = "byte_size";
inline constexpr std::string_view kOwnerExecutable = "owner_executable";
inline constexpr std::string_view kRelativePathSha256 = "relative_path_sha256";
// Before and after each have a hash and a byte count here; the bare "before" and "after" further
// down are separate journal members.
inline constexpr std::string_view kBeforeSha256 = "before_sha256";
inline constexpr std::string_view kAfterSha256 = "after_sha256";
inline constexpr std::string_view kBeforeBytes = "before_bytes";
inline constexpr std::string_view kAfterBytes = "after_bytes";
// Receipt, start line, materialisation, stage cleanup.
inline constexpr std::string_view kAppliedChangeCount = "applied_change_count";
inline constexpr std::string_view kRevertedChangeCount = "reverted_change_count";
inline constexpr std::string_view kSourceMatchedApprovedBaseline = "source_matched_approved_baseline";
inline constexpr std::string_view kStageMatchedReviewedChangeSet = "stage_matched_reviewed_change_set";
inline constexpr std::string_view kFinalReadbackState = "final_readback_state";
inline constexpr std::string_view kReconciliationRequired = "reconciliation_required";
inline constexpr std::string_view kFailureReason = "failure_reason";
inline constexpr std::string_view kStartedAt = "started_at";
inline constexpr std::string_view kCompletedAt = "completed_at";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kEntries = "entries";
inline constexpr std::string_view kStageLeaf = "stage_leaf";
inline constexpr std::string_view kTombstoneLeaf = "tombstone_leaf";
inline constexpr std::string_view kTombstoneIdentitySha256 = "tombstone_identity_sha256";
// Apply journal: envelope, payload and operation.
inline constexpr std::string_view kHmacSha256 = "hmac_sha256";
inline constexpr std::string_view kPayload = "payload";
// The member name, not the version: inside Key this identifier hides Wire::kJournalVersion, whose
// text is what a journal's version is compared with. Both are string views, so a mix-up compiles.
inline constexpr std::string_view kJournalVersion = "journal_version";
inline constexpr std::string_view kPhase = "phase";
inline constexpr std::string_view kWorkspaceGrantRevision = "workspace_grant_revision";
// Roots and the journal's parent are each recorded as a device and inode pair. A path can later
// lead to a different directory, and an inode number can recur on another file system, so both
// halves are needed to recognise the same one.
inline constexpr std::string_view kSourceRootDevice = "source_root_device";
inline constexpr std::string_view kSourceRootInode = "source_root_inode";
inline constexpr std::string_view kStagingRootDevice = "staging_root_device";
inline constexpr std::string_view kStagingRootInode = "staging_root_inode";
inline constexpr std::string_view kJournalParentDevice = "journal_parent_device";
inline constexpr std::string_view kJournalParentInode = "journal_parent_inode";
inline constexpr std::string_view kOperations = "operations";
inline constexpr std::string_view kBackupPortablePath = "backup_portable_path";
inline constexpr std::string_view kBackupIdentity = "backup_identity";
inline constexpr std::string_view kBackupInstalled = "backup_installed";
inline constexpr std::string_view kBackupCleaned = "backup_cleaned";
inline constexpr std::string_view kTemporaryIdentity = "temporary_identity";
inline constexpr std::string_view kTemporaryInstalled = "temporary_installed";
inline constexpr std::string_view kBefore = "before";
inline constexpr std::string_view kAfter = "after";
// The same pairing for a single directory, with keys distinct from those of the roots.
inline constexpr std::string_view kDirectoryDevice = "directory_device";
inline constexpr std::string_view kDirectoryInode = "directory_inode";
}  // namespace Key

}  // namespace zorvat::workspace::Wire
