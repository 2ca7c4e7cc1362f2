/*
 * Supplies the exact texts that the V2 session compares and writes, as compile-time string views
 * with no storage to manage. The outer namespace holds values, and the nested Key namespace holds
 * member names, so one identifier can exist in both with different text. The launch and wire
 * checks pass a Key constant to a field reader and compare what comes back with a value constant
 * or a value from the prepare line. Since each constant has the same type, the compiler cannot
 * notice a key used as a value or a snake_case key used on a camelCase object.
 */
#pragma once
// Fixed strings of the V2 session: versions, line types, arguments and the JSON keys of the
// prepare, prepared and launch lines, the wire object and the signed receipt. Written once here.

#include <string_view>

namespace zorvat::workspace::NativeV2Wire {

inline constexpr std::string_view kPrepareEnvironment = "ZORVAT_NATIVE_WORKSPACE_V2_PREPARE";

inline constexpr std::string_view kSessionVersion = "zorvat.do-a-task-workspace-native-v2-mac-session/v1";
// The wire object and the launch line both carry their version under the key "version", so only
// the text tells them apart: validateWireBinding expects this one, validateLaunch expects
// kSessionVersion. It differs from Wire::kNativeWireVersion in the last character alone, which is
// enough to refuse a v1 object.
inline constexpr std::string_view kWireVersion = "zorvat.do-a-task-workspace-native-wire/v2";
inline constexpr std::string_view kReceiptVersion = "zorvat.do-a-task-workspace-native-receipt/v2";
inline constexpr std::string_view kAuthenticationVersion = "zorvat.do-a-task-workspace-native-authentication/v1";
inline constexpr std::string_view kAuthenticationPurpose = "native_helper_receipt";
inline constexpr std::string_view kAlgorithmHmacSha256 = "hmac-sha256";
inline constexpr std::string_view kCredentialTypeKey = "key";

inline constexpr std::string_view kTypePrepare = "prepare";
// "prepare" is the beginning of "prepared", so line types have to be compared as whole texts; a
// starts-with test would take one for the other.
inline constexpr std::string_view kTypePrepared = "prepared";
inline constexpr std::string_view kTypeLaunch = "launch";
inline constexpr std::string_view kTypeReadbackStarted = "readback_started";

inline constexpr std::string_view kArgumentApply = "--do-a-task-workspace-apply-v2";
inline constexpr std::string_view kArgumentRecover = "--do-a-task-workspace-apply-recover-v2";

inline constexpr std::string_view kKindApply = "apply";
inline constexpr std::string_view kKindReadback = "readback";
inline constexpr std::string_view kKindRecover = "recover";

// Results and failures of the receipt.
inline constexpr std::string_view kResultApplied = "applied";
// Shares its text with kFailureCancelled below, as kResultRecoveryRequired does with
// kFailureRecoveryRequired. The pairs stay separate constants because a result and a failure are
// different members of the receipt, and a change to one must not silently alter the other.
inline constexpr std::string_view kResultCancelled = "cancelled";
inline constexpr std::string_view kResultConflict = "conflict";
inline constexpr std::string_view kResultReverted = "reverted";
inline constexpr std::string_view kResultUncertain = "uncertain";
inline constexpr std::string_view kResultRecoveryRequired = "recovery_required";
inline constexpr std::string_view kFailureUnknown = "unknown";
inline constexpr std::string_view kFailureApprovalInvalid = "approval_invalid";
inline constexpr std::string_view kFailureCancelled = "cancelled";
inline constexpr std::string_view kFailureSourceChanged = "source_changed";
inline constexpr std::string_view kFailureStageChanged = "stage_changed";
inline constexpr std::string_view kFailureRecoveryRequired = "recovery_required";
inline constexpr std::string_view kReadbackReviewedChangeSet = "reviewed_change_set";
inline constexpr std::string_view kReadbackApprovedBaseline = "approved_baseline";
// The colon belongs to the prefix, so the text that follows is appended directly, and a prefixed
// value can never equal the bare word in kResultUncertain.
inline constexpr std::string_view kUncertainDigestPrefix = "uncertain:";

namespace Key {
// Prepare, prepared and launch lines (snake_case).
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kArgument = "argument";
// The Line suffix marks the snake_case spelling. validateLaunch reads "authority_digest" from the
// launch line, while validateWireBinding reads "authorityDigest" from the wire's authority object;
// the same split applies to the attempt id. Using the wrong twin makes the member look absent, and
// the session is refused.
inline constexpr std::string_view kAuthorityDigestLine = "authority_digest";
inline constexpr std::string_view kAttemptIdLine = "attempt_id";
// One word in both naming styles, so this key serves the launch line and the wire's receiptBinding
// object alike.
inline constexpr std::string_view kFence = "fence";
inline constexpr std::string_view kControlGenerationLine = "control_generation";
inline constexpr std::string_view kWire = "wire";
// Also read from the wire, where authority.roots holds one object under kSource and one under
// kStaging. Respelling any of these three changes the wire format as well as the session lines.
inline constexpr std::string_view kRoots = "roots";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kSource = "source";
inline constexpr std::string_view kStaging = "staging";
inline constexpr std::string_view kStagingParent = "staging_parent";
inline constexpr std::string_view kLocatorPath = "locator_path";
inline constexpr std::string_view kIdentity = "identity";
inline constexpr std::string_view kSourceIdentitySha256 = "source_identity_sha256";
inline constexpr std::string_view kStagingIdentitySha256 = "staging_identity_sha256";
inline constexpr std::string_view kParentIdentitySha256 = "parent_identity_sha256";
// Identity objects (lowerCamelCase).
inline constexpr std::string_view kDevice = "device";
// An inode number is unique only within one file system, so it identifies a file or directory only
// together with the device.
inline constexpr std::string_view kInode = "inode";
inline constexpr std::string_view kOwnerUid = "ownerUid";
inline constexpr std::string_view kOwnerGid = "ownerGid";
inline constexpr std::string_view kMode = "mode";
// The wire object and the receipt (lowerCamelCase).
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kContentSha256 = "contentSha256";
inline constexpr std::string_view kRecovery = "recovery";
inline constexpr std::string_view kAuthority = "authority";
// Sits at the top level of the wire beside kAuthority, not inside it; the fence is read from here.
inline constexpr std::string_view kReceiptBinding = "receiptBinding";
inline constexpr std::string_view kPlatform = "platform";
inline constexpr std::string_view kAuthorityDigest = "authorityDigest";
inline constexpr std::string_view kAttemptId = "attemptId";
inline constexpr std::string_view kExecutionId = "executionId";
// An object inside authority that holds both writesAllowed and generation.
inline constexpr std::string_view kControl = "control";
inline constexpr std::string_view kWritesAllowed = "writesAllowed";
// The control generation has three spellings by place: "control_generation" on the launch line,
// "generation" inside the wire's control object, and "controlGeneration" among the receipt's keys.
inline constexpr std::string_view kGeneration = "generation";
inline constexpr std::string_view kApproval = "approval";
inline constexpr std::string_view kFingerprint = "fingerprint";
// The same key occurs in both root objects, so the enclosing object decides which root the hash
// belongs to. The native command has no such nesting and uses two separate keys instead.
inline constexpr std::string_view kHandleSha256 = "handleSha256";
inline constexpr std::string_view kReviewedManifest = "reviewedManifest";
// Compared with the native command's staging_id: the two formats name one value differently, so a
// search for either text finds only half of its uses.
inline constexpr std::string_view kStageId = "stageId";
inline constexpr std::string_view kChangeSetId = "changeSetId";
inline constexpr std::string_view kSourceSnapshotSha256 = "sourceSnapshotSha256";
inline constexpr std::string_view kStagedSnapshotSha256 = "stagedSnapshotSha256";
inline constexpr std::string_view kGrantRevision = "grantRevision";
inline constexpr std::string_view kClaim = "claim";
inline constexpr std::string_view kClaimId = "claimId";
inline constexpr std::string_view kReceipt = "receipt";
inline constexpr std::string_view kSigner = "signer";
inline constexpr std::string_view kAlgorithm = "algorithm";
inline constexpr std::string_view kCredentialType = "credentialType";
inline constexpr std::string_view kCredentialId = "credentialId";
inline constexpr std::string_view kKeyRevision = "keyRevision";
inline constexpr std::string_view kRevocationGeneration = "revocationGeneration";
inline constexpr std::string_view kTenantId = "tenantId";
inline constexpr std::string_view kUserId = "userId";
inline constexpr std::string_view kAccountId = "accountId";
inline constexpr std::string_view kDeviceId = "deviceId";
inline constexpr std::string_view kInstallationId = "installationId";
inline constexpr std::string_view kHelper = "helper";
inline constexpr std::string_view kReviewedManifestSha256 = "reviewedManifestSha256";
inline constexpr std::string_view kIdempotencyKeySha256 = "idempotencyKeySha256";
inline constexpr std::string_view kVerifier = "verifier";
inline constexpr std::string_view kSettlement = "settlement";
inline constexpr std::string_view kReceiptKey = "receiptKey";
inline constexpr std::string_view kSequence = "sequence";
// The receipt's own keys besides those above.
inline constexpr std::string_view kWireVersion = "wireVersion";
// Take care with kWireVersion just above: inside Key it means the member name "wireVersion" and
// hides the outer constant of the same identifier, which holds the version text itself.
inline constexpr std::string_view kWireContentSha256 = "wireContentSha256";
inline constexpr std::string_view kWireKind = "wireKind";
inline constexpr std::string_view kControlGeneration = "controlGeneration";
inline constexpr std::string_view kResult = "result";
inline constexpr std::string_view kFailure = "failure";
inline constexpr std::string_view kEffectsApplied = "effectsApplied";
inline constexpr std::string_view kBeforeSnapshotSha256 = "beforeSnapshotSha256";
inline constexpr std::string_view kAfterSnapshotSha256 = "afterSnapshotSha256";
inline constexpr std::string_view kCompletedAt = "completedAt";
inline constexpr std::string_view kAuthentication = "authentication";
inline constexpr std::string_view kPurpose = "purpose";
inline constexpr std::string_view kSignatureBase64Url = "signatureBase64Url";
}  // namespace Key

}  // namespace zorvat::workspace::NativeV2Wire
