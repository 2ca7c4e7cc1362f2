#pragma once
// Fixed strings of the V2 session: versions, line types, arguments and the JSON keys of the
// prepare, prepared and launch lines, the wire object and the signed receipt. Written once here.

#include <string_view>

namespace zorvat::DoATaskWorkspaceNativeV2Wire {

inline constexpr std::string_view prepareEnvironment = "ZORVAT_NATIVE_WORKSPACE_V2_PREPARE";

inline constexpr std::string_view sessionVersion = "zorvat.do-a-task-workspace-native-v2-mac-session/v1";
inline constexpr std::string_view wireVersion = "zorvat.do-a-task-workspace-native-wire/v2";
inline constexpr std::string_view receiptVersion = "zorvat.do-a-task-workspace-native-receipt/v2";
inline constexpr std::string_view authenticationVersion = "zorvat.do-a-task-workspace-native-authentication/v1";
inline constexpr std::string_view authenticationPurpose = "native_helper_receipt";
inline constexpr std::string_view algorithmHmacSha256 = "hmac-sha256";
inline constexpr std::string_view credentialTypeKey = "key";

inline constexpr std::string_view typePrepare = "prepare";
inline constexpr std::string_view typePrepared = "prepared";
inline constexpr std::string_view typeLaunch = "launch";
inline constexpr std::string_view typeReadbackStarted = "readback_started";

inline constexpr std::string_view argumentApply = "--do-a-task-workspace-apply-v2";
inline constexpr std::string_view argumentRecover = "--do-a-task-workspace-apply-recover-v2";

inline constexpr std::string_view kindApply = "apply";
inline constexpr std::string_view kindReadback = "readback";
inline constexpr std::string_view kindRecover = "recover";

// Results and failures of the receipt.
inline constexpr std::string_view resultApplied = "applied";
inline constexpr std::string_view resultCancelled = "cancelled";
inline constexpr std::string_view resultConflict = "conflict";
inline constexpr std::string_view resultReverted = "reverted";
inline constexpr std::string_view resultUncertain = "uncertain";
inline constexpr std::string_view resultRecoveryRequired = "recovery_required";
inline constexpr std::string_view failureUnknown = "unknown";
inline constexpr std::string_view failureApprovalInvalid = "approval_invalid";
inline constexpr std::string_view failureCancelled = "cancelled";
inline constexpr std::string_view failureSourceChanged = "source_changed";
inline constexpr std::string_view failureStageChanged = "stage_changed";
inline constexpr std::string_view failureRecoveryRequired = "recovery_required";
inline constexpr std::string_view readbackReviewedChangeSet = "reviewed_change_set";
inline constexpr std::string_view readbackApprovedBaseline = "approved_baseline";
inline constexpr std::string_view uncertainDigestPrefix = "uncertain:";

namespace Key {
// Prepare, prepared and launch lines (snake_case).
inline constexpr std::string_view version = "version";
inline constexpr std::string_view type = "type";
inline constexpr std::string_view argument = "argument";
inline constexpr std::string_view authorityDigestLine = "authority_digest";
inline constexpr std::string_view attemptIdLine = "attempt_id";
inline constexpr std::string_view fence = "fence";
inline constexpr std::string_view controlGenerationLine = "control_generation";
inline constexpr std::string_view wire = "wire";
inline constexpr std::string_view roots = "roots";
inline constexpr std::string_view command = "command";
inline constexpr std::string_view source = "source";
inline constexpr std::string_view staging = "staging";
inline constexpr std::string_view stagingParent = "staging_parent";
inline constexpr std::string_view locatorPath = "locator_path";
inline constexpr std::string_view identity = "identity";
inline constexpr std::string_view sourceIdentitySha256 = "source_identity_sha256";
inline constexpr std::string_view stagingIdentitySha256 = "staging_identity_sha256";
inline constexpr std::string_view parentIdentitySha256 = "parent_identity_sha256";
// Identity objects (lowerCamelCase).
inline constexpr std::string_view device = "device";
inline constexpr std::string_view inode = "inode";
inline constexpr std::string_view ownerUid = "ownerUid";
inline constexpr std::string_view ownerGid = "ownerGid";
inline constexpr std::string_view mode = "mode";
// The wire object and the receipt (lowerCamelCase).
inline constexpr std::string_view kind = "kind";
inline constexpr std::string_view contentSha256 = "contentSha256";
inline constexpr std::string_view recovery = "recovery";
inline constexpr std::string_view authority = "authority";
inline constexpr std::string_view receiptBinding = "receiptBinding";
inline constexpr std::string_view platform = "platform";
inline constexpr std::string_view authorityDigest = "authorityDigest";
inline constexpr std::string_view attemptId = "attemptId";
inline constexpr std::string_view executionId = "executionId";
inline constexpr std::string_view control = "control";
inline constexpr std::string_view writesAllowed = "writesAllowed";
inline constexpr std::string_view generation = "generation";
inline constexpr std::string_view approval = "approval";
inline constexpr std::string_view fingerprint = "fingerprint";
inline constexpr std::string_view handleSha256 = "handleSha256";
inline constexpr std::string_view reviewedManifest = "reviewedManifest";
inline constexpr std::string_view stageId = "stageId";
inline constexpr std::string_view changeSetId = "changeSetId";
inline constexpr std::string_view sourceSnapshotSha256 = "sourceSnapshotSha256";
inline constexpr std::string_view stagedSnapshotSha256 = "stagedSnapshotSha256";
inline constexpr std::string_view grantRevision = "grantRevision";
inline constexpr std::string_view claim = "claim";
inline constexpr std::string_view claimId = "claimId";
inline constexpr std::string_view receipt = "receipt";
inline constexpr std::string_view signer = "signer";
inline constexpr std::string_view algorithm = "algorithm";
inline constexpr std::string_view credentialType = "credentialType";
inline constexpr std::string_view credentialId = "credentialId";
inline constexpr std::string_view keyRevision = "keyRevision";
inline constexpr std::string_view revocationGeneration = "revocationGeneration";
inline constexpr std::string_view tenantId = "tenantId";
inline constexpr std::string_view userId = "userId";
inline constexpr std::string_view accountId = "accountId";
inline constexpr std::string_view deviceId = "deviceId";
inline constexpr std::string_view installationId = "installationId";
inline constexpr std::string_view helper = "helper";
inline constexpr std::string_view reviewedManifestSha256 = "reviewedManifestSha256";
inline constexpr std::string_view idempotencyKeySha256 = "idempotencyKeySha256";
inline constexpr std::string_view verifier = "verifier";
inline constexpr std::string_view settlement = "settlement";
inline constexpr std::string_view receiptKey = "receiptKey";
inline constexpr std::string_view sequence = "sequence";
// The receipt's own keys besides those above.
inline constexpr std::string_view wireVersion = "wireVersion";
inline constexpr std::string_view wireContentSha256 = "wireContentSha256";
inline constexpr std::string_view wireKind = "wireKind";
inline constexpr std::string_view controlGeneration = "controlGeneration";
inline constexpr std::string_view result = "result";
inline constexpr std::string_view failure = "failure";
inline constexpr std::string_view effectsApplied = "effectsApplied";
inline constexpr std::string_view beforeSnapshotSha256 = "beforeSnapshotSha256";
inline constexpr std::string_view afterSnapshotSha256 = "afterSnapshotSha256";
inline constexpr std::string_view completedAt = "completedAt";
inline constexpr std::string_view authentication = "authentication";
inline constexpr std::string_view purpose = "purpose";
inline constexpr std::string_view signatureBase64Url = "signatureBase64Url";
}  // namespace Key

}  // namespace zorvat::DoATaskWorkspaceNativeV2Wire
