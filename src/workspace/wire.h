#pragma once
// Fixed strings of the workspace-apply messages: versions, fixed values and JSON keys. Each is
// written once here; decoders, encoders and the engine refer to these names.

#include <string_view>

namespace zorvat::DoATaskWorkspaceWire {

// Versions and fixed values.
inline constexpr std::string_view nativeWireVersion = "zorvat.do-a-task-workspace-native-wire/v1";
inline constexpr std::string_view nativeApplyVersion = "zorvat.do-a-task-workspace-native-apply/v1";
inline constexpr std::string_view localWorkspaceStagingVersion = "zorvat.do-a-task-local-workspace-staging/v1";
inline constexpr std::string_view manifestDigestVersion = "zorvat.do-a-task-local-workspace-manifest/v1";
inline constexpr std::string_view materializationVersion = "zorvat.do-a-task-workspace-native-materialization/v1";
inline constexpr std::string_view stageCleanupVersion = "zorvat.do-a-task-workspace-native-stage-cleanup/v1";

inline constexpr std::string_view platformMacos = "macos";
inline constexpr std::string_view claimStatusClaimed = "claimed";
inline constexpr std::string_view engineCodexLocal = "codex_local";
inline constexpr std::string_view engineClaudeLocal = "claude_local";
inline constexpr std::string_view applyStartedType = "apply_started";

inline constexpr std::string_view entryKindFile = "file";
inline constexpr std::string_view entryKindDirectory = "directory";
inline constexpr std::string_view changeKindAdded = "added";
inline constexpr std::string_view changeKindModified = "modified";
inline constexpr std::string_view changeKindDeleted = "deleted";

inline constexpr std::string_view stageLeafPrefix = "do-a-task-";
inline constexpr std::string_view stageCleanupStatusContentsRemoved = "contents_removed";
inline constexpr std::string_view cleanupTombstonePrefix = ".zorvat-do-a-task-cleanup-stage-";

// Apply journal.
inline constexpr std::string_view journalVersion = "zorvat.do-a-task-workspace-apply-journal/v4";
inline constexpr std::string_view journalPhaseApplying = "applying";
inline constexpr std::string_view journalPhaseApplied = "applied";
inline constexpr std::string_view journalLeafPrefix = ".zorvat-do-a-task-apply-";
inline constexpr std::string_view journalLeafSuffix = ".json";
inline constexpr std::string_view journalTemporaryInfix = ".tmp-";
// The first characters of every name the engine creates in a workspace or next to a stage.
inline constexpr std::string_view reservedArtifactPrefix = ".zorvat-do-a-task-";
inline constexpr std::string_view operationKindTemporary = "temporary";
inline constexpr std::string_view operationKindCreatedDirectory = "created_directory";
inline constexpr std::string_view operationKindAdded = changeKindAdded;
inline constexpr std::string_view operationKindModified = changeKindModified;
inline constexpr std::string_view operationKindDeleted = changeKindDeleted;
inline constexpr std::string_view operationKindRemovedDirectory = "removed_directory";
// Names the apply engine gives its temporaries, backups and isolation names (engine_names.h).
inline constexpr std::string_view changeTokenKindNew = "new";
inline constexpr std::string_view changeTokenKindSwap = "swap";
inline constexpr std::string_view changeTokenKindDeleted = "deleted";
inline constexpr std::string_view directoryBackupPrefix = ".zorvat-do-a-task-directory-";
inline constexpr std::string_view cleanupBackupPrefix = ".zorvat-do-a-task-cleanup-backup-";
inline constexpr std::string_view rollbackIsolationPrefix = ".zorvat-do-a-task-rollback-";
// Receipt values of the apply.
inline constexpr std::string_view receiptStatusApplied = "applied";
inline constexpr std::string_view receiptStatusReverted = "reverted";
inline constexpr std::string_view receiptStatusUncertain = "uncertain";
inline constexpr std::string_view receiptStatusConflict = "conflict";
inline constexpr std::string_view readbackReviewedChangeSet = "reviewed_change_set";
inline constexpr std::string_view readbackApprovedBaseline = "approved_baseline";
inline constexpr std::string_view readbackDifferent = "different";
inline constexpr std::string_view readbackUnavailable = "unavailable";
inline constexpr std::string_view failureApprovalInvalid = "approval_invalid";
inline constexpr std::string_view failureFileLocked = "file_locked";
inline constexpr std::string_view failureDiskFull = "disk_full";
inline constexpr std::string_view failureApplyFailed = "apply_failed";
inline constexpr std::string_view failureRollbackFailed = "rollback_failed";
inline constexpr std::string_view failureSourceChanged = "source_changed";
inline constexpr std::string_view failureStageChanged = "stage_changed";

// JSON keys (snake_case wire names).
namespace Key {
// Command.
inline constexpr std::string_view wireVersion = "wire_version";
inline constexpr std::string_view version = "version";
inline constexpr std::string_view platform = "platform";
inline constexpr std::string_view authority = "authority";
inline constexpr std::string_view claim = "claim";
inline constexpr std::string_view localNonce = "local_nonce";
inline constexpr std::string_view sourceRootPath = "source_root_path";
inline constexpr std::string_view stagingRootPath = "staging_root_path";
inline constexpr std::string_view sourceSnapshotSha256 = "source_snapshot_sha256";
inline constexpr std::string_view stagedSnapshotSha256 = "staged_snapshot_sha256";
inline constexpr std::string_view changes = "changes";
inline constexpr std::string_view baselineManifest = "baseline_manifest";
inline constexpr std::string_view stagedManifest = "staged_manifest";
// Authority and claim.
inline constexpr std::string_view applyAttemptId = "apply_attempt_id";
inline constexpr std::string_view stagingId = "staging_id";
inline constexpr std::string_view changeSetId = "change_set_id";
inline constexpr std::string_view executionId = "execution_id";
inline constexpr std::string_view sourceRootHandleSha256 = "source_root_handle_sha256";
inline constexpr std::string_view stagingRootHandleSha256 = "staging_root_handle_sha256";
inline constexpr std::string_view changeCount = "change_count";
inline constexpr std::string_view applyApprovalFingerprint = "apply_approval_fingerprint";
inline constexpr std::string_view expiresAt = "expires_at";
inline constexpr std::string_view status = "status";
inline constexpr std::string_view desktopInstanceId = "desktop_instance_id";
inline constexpr std::string_view engineId = "engine_id";
inline constexpr std::string_view localNonceSha256 = "local_nonce_sha256";
inline constexpr std::string_view claimedAt = "claimed_at";
inline constexpr std::string_view performBy = "perform_by";
// Manifest entry and change.
inline constexpr std::string_view portablePath = "portable_path";
inline constexpr std::string_view kind = "kind";
inline constexpr std::string_view sha256 = "sha256";
inline constexpr std::string_view byteSize = "byte_size";
inline constexpr std::string_view ownerExecutable = "owner_executable";
inline constexpr std::string_view relativePathSha256 = "relative_path_sha256";
inline constexpr std::string_view beforeSha256 = "before_sha256";
inline constexpr std::string_view afterSha256 = "after_sha256";
inline constexpr std::string_view beforeBytes = "before_bytes";
inline constexpr std::string_view afterBytes = "after_bytes";
// Receipt, start line, materialisation, stage cleanup.
inline constexpr std::string_view appliedChangeCount = "applied_change_count";
inline constexpr std::string_view revertedChangeCount = "reverted_change_count";
inline constexpr std::string_view sourceMatchedApprovedBaseline = "source_matched_approved_baseline";
inline constexpr std::string_view stageMatchedReviewedChangeSet = "stage_matched_reviewed_change_set";
inline constexpr std::string_view finalReadbackState = "final_readback_state";
inline constexpr std::string_view reconciliationRequired = "reconciliation_required";
inline constexpr std::string_view failureReason = "failure_reason";
inline constexpr std::string_view startedAt = "started_at";
inline constexpr std::string_view completedAt = "completed_at";
inline constexpr std::string_view type = "type";
inline constexpr std::string_view entries = "entries";
inline constexpr std::string_view stageLeaf = "stage_leaf";
inline constexpr std::string_view tombstoneLeaf = "tombstone_leaf";
inline constexpr std::string_view tombstoneIdentitySha256 = "tombstone_identity_sha256";
// Apply journal: envelope, payload and operation.
inline constexpr std::string_view hmacSha256 = "hmac_sha256";
inline constexpr std::string_view payload = "payload";
inline constexpr std::string_view journalVersion = "journal_version";
inline constexpr std::string_view phase = "phase";
inline constexpr std::string_view workspaceGrantRevision = "workspace_grant_revision";
inline constexpr std::string_view sourceRootDevice = "source_root_device";
inline constexpr std::string_view sourceRootInode = "source_root_inode";
inline constexpr std::string_view stagingRootDevice = "staging_root_device";
inline constexpr std::string_view stagingRootInode = "staging_root_inode";
inline constexpr std::string_view journalParentDevice = "journal_parent_device";
inline constexpr std::string_view journalParentInode = "journal_parent_inode";
inline constexpr std::string_view operations = "operations";
inline constexpr std::string_view backupPortablePath = "backup_portable_path";
inline constexpr std::string_view backupIdentity = "backup_identity";
inline constexpr std::string_view backupInstalled = "backup_installed";
inline constexpr std::string_view backupCleaned = "backup_cleaned";
inline constexpr std::string_view temporaryIdentity = "temporary_identity";
inline constexpr std::string_view temporaryInstalled = "temporary_installed";
inline constexpr std::string_view before = "before";
inline constexpr std::string_view after = "after";
inline constexpr std::string_view directoryDevice = "directory_device";
inline constexpr std::string_view directoryInode = "directory_inode";
}  // namespace Key

}  // namespace zorvat::DoATaskWorkspaceWire
