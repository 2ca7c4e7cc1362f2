/*
 * Makes the V2 receipt in two steps, one on each side of the engine's run. readReceiptInputs takes
 * from the wire all that the receipt restates, along with the credential that names the signing
 * key. buildReceipt then adds the engine's outcome to a copy of those fields, writes the whole as
 * text, and signs and hashes that text. The helpers between them translate the legacy receipt's
 * status, failure reason and readback state. Nothing is shared between the steps except the
 * NativeV2ReceiptInputs passed from one to the other.
 */
#include "workspace/v2_receipt.h"

#include <array>

#include "base/digest.h"
#include "base/json_writer.h"
#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

// Reads one value into the receipt under its own key, or remembers that a read failed.
class FieldCopier {
 public:
  // Holds a reference, so the receipt object must outlive the copier.
  explicit FieldCopier(Json& receipt) : receipt_(receipt) {}
  bool ok() const { return ok_; }

  // `read` returns a result that is tested before use. A failure writes no key and does not stop
  // later copies, but ok_ never turns true again, so one test of ok() after the last copy covers
  // them all. The receipt key is separate from the key that `read` looks up, which lets a value
  // change its name on the way.
  template <class Read>
  void copy(std::string_view receiptKey, const Read& read) {
    auto value = read();
    if (!value) {
      ok_ = false;
      return;
    }
    receipt_[receiptKey] = *value;
  }
  // An object of the wire taken whole, as the JSON tree found there.
  void copyObject(std::string_view receiptKey, const Json& parent, std::string_view key) {
    const auto found = object(parent, key);
    if (!found) {
      ok_ = false;
      return;
    }
    receipt_[receiptKey] = **found;
  }

 private:
  Json& receipt_;
  bool ok_ = true;
};

// Picks the digest for the workspace's state after the run. The two known readback states give a
// snapshot digest the manifest already stated. For other states the result is no snapshot digest
// but a hash of the prefix, the wire's content digest, ":" and the state, so the field still holds
// a SHA-256 and differs between wires and between states.
std::string afterSnapshot(const NativeV2ReceiptInputs& inputs, const std::string& readbackState) {
  if (readbackState == NativeV2Wire::kReadbackReviewedChangeSet) return inputs.stagedSnapshotSha256;
  if (readbackState == NativeV2Wire::kReadbackApprovedBaseline) return inputs.sourceSnapshotSha256;
  return sha256Hex(std::string(NativeV2Wire::kUncertainDigestPrefix) + inputs.wireContentSha256 + ":" + readbackState);
}

// Recovery is tested before the status and wins over it, but only when all three conditions hold.
// With an applied count of 1 and the same reason, the status decides instead. An absent failure
// reason compares unequal, so it also falls through to the status.
std::string resultOf(const DoATaskWorkspaceNativeReceipt& legacy) {
  if (legacy.reconciliation_required && legacy.applied_change_count == 0 &&
      legacy.failure_reason == NativeV2Wire::kFailureRecoveryRequired) {
    return std::string(NativeV2Wire::kResultRecoveryRequired);
  }
  return v2Result(legacy.status);
}

}  // namespace

// Walks down the wire one level at a time and tests each lookup before dereferencing it for the
// next. The values are copied into the result, which therefore stays valid without the wire.
NativeV2Result<NativeV2ReceiptInputs> readReceiptInputs(const Json& wire) {
  const auto authority = object(wire, NativeV2Wire::Key::kAuthority);
  if (!authority) return Failure(kInvalid);
  const auto binding = object(wire, NativeV2Wire::Key::kReceiptBinding);
  if (!binding) return Failure(kInvalid);
  const auto manifest = object(**authority, NativeV2Wire::Key::kReviewedManifest);
  const auto claim = object(**authority, NativeV2Wire::Key::kClaim);
  const auto receipt = object(**authority, NativeV2Wire::Key::kReceipt);
  if (!manifest || !claim || !receipt) return Failure(kInvalid);
  const auto signerEntry = object(**receipt, NativeV2Wire::Key::kSigner);
  const auto control = object(**authority, NativeV2Wire::Key::kControl);
  if (!signerEntry || !control) return Failure(kInvalid);
  const Json& signer = **signerEntry;

  // Both values must match exactly, because buildReceipt has a single way of signing and the
  // authentication block repeats them.
  const auto algorithm = string(signer, NativeV2Wire::Key::kAlgorithm);
  const auto credentialType = string(signer, NativeV2Wire::Key::kCredentialType);
  if (!algorithm || *algorithm != NativeV2Wire::kAlgorithmHmacSha256 || !credentialType ||
      *credentialType != NativeV2Wire::kCredentialTypeKey) {
    return Failure(kInvalid);
  }

  NativeV2ReceiptInputs inputs;
  const auto credentialId = string(signer, NativeV2Wire::Key::kCredentialId);
  const auto keyRevision = counter(signer, NativeV2Wire::Key::kKeyRevision);
  const auto revocationGeneration = counter(signer, NativeV2Wire::Key::kRevocationGeneration);
  const auto contentSha256 = hash(wire, NativeV2Wire::Key::kContentSha256);
  const auto sourceSnapshot = hash(**manifest, NativeV2Wire::Key::kSourceSnapshotSha256);
  const auto stagedSnapshot = hash(**manifest, NativeV2Wire::Key::kStagedSnapshotSha256);
  // All six are read first and tested together, so none is dereferenced after a failed read. They
  // are also kept as typed members: the credential values name the key for readKey, and the
  // digests feed afterSnapshot.
  if (!credentialId || !keyRevision || !revocationGeneration || !contentSha256 || !sourceSnapshot || !stagedSnapshot) {
    return Failure(kInvalid);
  }
  inputs.credentialId = *credentialId;
  inputs.keyRevision = *keyRevision;
  inputs.revocationGeneration = *revocationGeneration;
  inputs.wireContentSha256 = *contentSha256;
  inputs.sourceSnapshotSha256 = *sourceSnapshot;
  inputs.stagedSnapshotSha256 = *stagedSnapshot;

  Json& auth = inputs.authentication;
  auth[NativeV2Wire::Key::kVersion] = NativeV2Wire::kAuthenticationVersion;
  auth[NativeV2Wire::Key::kPurpose] = NativeV2Wire::kAuthenticationPurpose;
  auth[NativeV2Wire::Key::kAlgorithm] = *algorithm;
  auth[NativeV2Wire::Key::kCredentialType] = *credentialType;
  auth[NativeV2Wire::Key::kCredentialId] = *credentialId;
  auth[NativeV2Wire::Key::kKeyRevision] = *keyRevision;
  auth[NativeV2Wire::Key::kRevocationGeneration] = *revocationGeneration;
  // A placeholder that has to be present when the receipt is written for signing; buildReceipt
  // replaces it afterwards.
  auth[NativeV2Wire::Key::kSignatureBase64Url] = "";

  Json& fields = inputs.wireFields;
  FieldCopier copier(fields);
  const Json& a = **authority;
  fields[NativeV2Wire::Key::kVersion] = NativeV2Wire::kReceiptVersion;
  copier.copy(NativeV2Wire::Key::kWireVersion, [&] { return string(wire, NativeV2Wire::Key::kVersion); });
  fields[NativeV2Wire::Key::kWireContentSha256] = *contentSha256;
  copier.copy(NativeV2Wire::Key::kWireKind, [&] { return string(wire, NativeV2Wire::Key::kKind); });
  // An absent key becomes an explicit null, so the receipt has this key either way. A present
  // value is copied as it is, whatever its type.
  const Json* recovery = findKey(wire, NativeV2Wire::Key::kRecovery);
  fields[NativeV2Wire::Key::kRecovery] = recovery == nullptr ? Json(nullptr) : *recovery;
  copier.copy(NativeV2Wire::Key::kTenantId, [&] { return safeText(a, NativeV2Wire::Key::kTenantId); });
  copier.copy(NativeV2Wire::Key::kUserId, [&] { return safeText(a, NativeV2Wire::Key::kUserId); });
  copier.copy(NativeV2Wire::Key::kAccountId, [&] { return safeText(a, NativeV2Wire::Key::kAccountId); });
  copier.copy(NativeV2Wire::Key::kInstallationId, [&] { return uuid(a, NativeV2Wire::Key::kInstallationId); });
  copier.copy(NativeV2Wire::Key::kDeviceId, [&] { return safeText(a, NativeV2Wire::Key::kDeviceId); });
  // Set from a constant, not read from the wire.
  fields[NativeV2Wire::Key::kPlatform] = Wire::kPlatformMacos;
  copier.copyObject(NativeV2Wire::Key::kHelper, a, NativeV2Wire::Key::kHelper);
  copier.copy(NativeV2Wire::Key::kReceiptKey, [&] { return string(**binding, NativeV2Wire::Key::kReceiptKey); });
  copier.copy(NativeV2Wire::Key::kSequence, [&] { return counter(**binding, NativeV2Wire::Key::kSequence); });
  copier.copy(NativeV2Wire::Key::kAuthorityDigest, [&] { return hash(a, NativeV2Wire::Key::kAuthorityDigest); });
  copier.copy(NativeV2Wire::Key::kReviewedManifestSha256,
              [&] { return hash(a, NativeV2Wire::Key::kReviewedManifestSha256); });
  copier.copy(NativeV2Wire::Key::kIdempotencyKeySha256,
              [&] { return hash(a, NativeV2Wire::Key::kIdempotencyKeySha256); });
  copier.copy(NativeV2Wire::Key::kClaimId, [&] { return uuid(**claim, NativeV2Wire::Key::kClaimId); });
  copier.copy(NativeV2Wire::Key::kAttemptId, [&] { return uuid(a, NativeV2Wire::Key::kAttemptId); });
  // The fence and the sequence come from the receipt binding, the attempt id from the authority,
  // and the control generation from the control object, where its key is just the generation.
  copier.copy(NativeV2Wire::Key::kFence, [&] { return counter(**binding, NativeV2Wire::Key::kFence); });
  copier.copy(NativeV2Wire::Key::kControlGeneration,
              [&] { return counter(**control, NativeV2Wire::Key::kGeneration); });
  fields[NativeV2Wire::Key::kBeforeSnapshotSha256] = *sourceSnapshot;
  copier.copyObject(NativeV2Wire::Key::kRoots, a, NativeV2Wire::Key::kRoots);
  copier.copyObject(NativeV2Wire::Key::kVerifier, a, NativeV2Wire::Key::kVerifier);
  copier.copyObject(NativeV2Wire::Key::kSettlement, a, NativeV2Wire::Key::kSettlement);
  if (!copier.ok()) return Failure(kInvalid);
  // What is copied whole must be writable (a number too large for a double is an infinity).
  if (!writeJson(fields)) return Failure(kInvalid);
  return inputs;
}

// Cannot return the recovery-required result through its list; that one comes from resultOf alone.
std::string v2Result(std::string_view status) {
  constexpr std::array<std::string_view, 4> kept{NativeV2Wire::kResultApplied, NativeV2Wire::kResultCancelled,
                                                 NativeV2Wire::kResultConflict, NativeV2Wire::kResultReverted};
  for (const std::string_view result : kept) {
    if (status == result) return std::string(result);
  }
  return std::string(NativeV2Wire::kResultUncertain);
}

// Expects the result already translated by resultOf. A reason left over beside "applied" is
// dropped and becomes null in the receipt, while "uncertain" without a reason gives "unknown".
std::optional<std::string> v2Failure(const std::optional<std::string>& failureReason, std::string_view result) {
  if (result == NativeV2Wire::kResultApplied || result == NativeV2Wire::kResultReverted) return std::nullopt;
  if (!failureReason) return std::string(NativeV2Wire::kFailureUnknown);
  constexpr std::array<std::string_view, 5> kept{
      NativeV2Wire::kFailureApprovalInvalid, NativeV2Wire::kFailureCancelled, NativeV2Wire::kFailureSourceChanged,
      NativeV2Wire::kFailureStageChanged, NativeV2Wire::kFailureRecoveryRequired};
  for (const std::string_view reason : kept) {
    if (*failureReason == reason) return std::string(reason);
  }
  return std::string(NativeV2Wire::kFailureUnknown);
}

NativeV2Result<Json> buildReceipt(const NativeV2ReceiptInputs& inputs, const DoATaskWorkspaceNativeReceipt& legacy,
                                  const NativeV2ReceiptKey& key) {
  // Works on a copy, so the inputs keep their unsigned form.
  Json receipt = inputs.wireFields;
  const std::string result = resultOf(legacy);
  const auto failure = v2Failure(legacy.failure_reason, result);
  receipt[NativeV2Wire::Key::kResult] = result;
  receipt[NativeV2Wire::Key::kFailure] = failure ? Json(*failure) : Json(nullptr);
  // Negative counts are written as 0: -1 gives 0, 3 gives 3.
  receipt[NativeV2Wire::Key::kEffectsApplied] = legacy.applied_change_count > 0 ? legacy.applied_change_count : 0;
  receipt[NativeV2Wire::Key::kAfterSnapshotSha256] = afterSnapshot(inputs, legacy.final_readback_state);
  receipt[NativeV2Wire::Key::kCompletedAt] = legacy.completed_at;
  receipt[NativeV2Wire::Key::kContentSha256] = "";
  receipt[NativeV2Wire::Key::kAuthentication] = inputs.authentication;

  // Digest and signature cover the same bytes: the receipt with both of them empty.
  const auto signingBytes = writeJson(receipt, {.ecmaScriptNumbers = true});
  // Tested before signing, so a receipt that cannot be written never gets a signature.
  if (!signingBytes) return Failure(kInvalid);
  const std::string signature =
      key.sign(std::span(reinterpret_cast<const std::uint8_t*>(signingBytes->data()), signingBytes->size()));
  // Both values are filled in only after signingBytes was taken. To check a receipt, empty these
  // two fields again and write it with the same number format; hashing the finished receipt gives
  // a different digest.
  receipt[NativeV2Wire::Key::kAuthentication][NativeV2Wire::Key::kSignatureBase64Url] = signature;
  receipt[NativeV2Wire::Key::kContentSha256] = sha256Hex(*signingBytes);
  return receipt;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
