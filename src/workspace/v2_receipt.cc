#include "workspace/v2_receipt.h"

#include <array>

#include "base/digest.h"
#include "base/json_writer.h"
#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"
#include "workspace/wire.h"

namespace zorvat::DoATaskWorkspaceNativeV2Session {

namespace {

namespace Wire = DoATaskWorkspaceNativeV2Wire;
namespace Key = DoATaskWorkspaceNativeV2Wire::Key;
constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

// Reads one value into the receipt under its own key, or remembers that a read failed.
class FieldCopier {
 public:
  explicit FieldCopier(Json& receipt) : receipt_(receipt) {}
  bool ok() const { return ok_; }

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

DoATaskWorkspaceNativeV2SessionError sessionErrorOf(DoATaskWorkspaceNativeV2SignFailure failure) {
  return failure == DoATaskWorkspaceNativeV2SignFailure::invalid ? DoATaskWorkspaceNativeV2SessionError::invalid
                                                                 : DoATaskWorkspaceNativeV2SessionError::unavailable;
}

std::string afterSnapshot(const DoATaskWorkspaceNativeV2ReceiptInputs& inputs, const std::string& readbackState) {
  if (readbackState == Wire::kReadbackReviewedChangeSet) return inputs.stagedSnapshotSha256;
  if (readbackState == Wire::kReadbackApprovedBaseline) return inputs.sourceSnapshotSha256;
  return sha256Hex(std::string(Wire::kUncertainDigestPrefix) + inputs.wireContentSha256 + ":" + readbackState);
}

std::string resultOf(const DoATaskWorkspaceNativeReceipt& legacy) {
  if (legacy.reconciliation_required && legacy.applied_change_count == 0 &&
      legacy.failure_reason == Wire::kFailureRecoveryRequired) {
    return std::string(Wire::kResultRecoveryRequired);
  }
  return v2Result(legacy.status);
}

}  // namespace

DoATaskWorkspaceNativeV2Result<DoATaskWorkspaceNativeV2ReceiptInputs> readReceiptInputs(const Json& wire) {
  const auto authority = object(wire, Key::kAuthority);
  if (!authority) return Failure(kInvalid);
  const auto binding = object(wire, Key::kReceiptBinding);
  if (!binding) return Failure(kInvalid);
  const auto manifest = object(**authority, Key::kReviewedManifest);
  const auto claim = object(**authority, Key::kClaim);
  const auto receipt = object(**authority, Key::kReceipt);
  if (!manifest || !claim || !receipt) return Failure(kInvalid);
  const auto signerEntry = object(**receipt, Key::kSigner);
  const auto control = object(**authority, Key::kControl);
  if (!signerEntry || !control) return Failure(kInvalid);
  const Json& signer = **signerEntry;

  const auto algorithm = string(signer, Key::kAlgorithm);
  const auto credentialType = string(signer, Key::kCredentialType);
  if (!algorithm || *algorithm != Wire::kAlgorithmHmacSha256 || !credentialType ||
      *credentialType != Wire::kCredentialTypeKey) {
    return Failure(kInvalid);
  }

  DoATaskWorkspaceNativeV2ReceiptInputs inputs;
  const auto credentialId = string(signer, Key::kCredentialId);
  const auto keyRevision = counter(signer, Key::keyRevision);
  const auto revocationGeneration = counter(signer, Key::kRevocationGeneration);
  const auto contentSha256 = hash(wire, Key::kContentSha256);
  const auto sourceSnapshot = hash(**manifest, Key::kSourceSnapshotSha256);
  const auto stagedSnapshot = hash(**manifest, Key::kStagedSnapshotSha256);
  if (!credentialId || !keyRevision || !revocationGeneration || !contentSha256 || !sourceSnapshot ||
      !stagedSnapshot) {
    return Failure(kInvalid);
  }
  inputs.credentialId = *credentialId;
  inputs.keyRevision = *keyRevision;
  inputs.revocationGeneration = *revocationGeneration;
  inputs.wireContentSha256 = *contentSha256;
  inputs.sourceSnapshotSha256 = *sourceSnapshot;
  inputs.stagedSnapshotSha256 = *stagedSnapshot;

  Json& auth = inputs.authentication;
  auth[Key::kVersion] = Wire::kAuthenticationVersion;
  auth[Key::kPurpose] = Wire::kAuthenticationPurpose;
  auth[Key::kAlgorithm] = *algorithm;
  auth[Key::kCredentialType] = *credentialType;
  auth[Key::kCredentialId] = *credentialId;
  auth[Key::keyRevision] = *keyRevision;
  auth[Key::kRevocationGeneration] = *revocationGeneration;
  auth[Key::kSignatureBase64Url] = "";

  Json& fields = inputs.wireFields;
  FieldCopier copier(fields);
  const Json& a = **authority;
  fields[Key::kVersion] = Wire::kReceiptVersion;
  copier.copy(Key::kWireVersion, [&] { return string(wire, Key::kVersion); });
  fields[Key::kWireContentSha256] = *contentSha256;
  copier.copy(Key::kWireKind, [&] { return string(wire, Key::kind); });
  const Json* recovery = findKey(wire, Key::kRecovery);
  fields[Key::kRecovery] = recovery == nullptr ? Json(nullptr) : *recovery;
  copier.copy(Key::kTenantId, [&] { return safeText(a, Key::kTenantId); });
  copier.copy(Key::kUserId, [&] { return safeText(a, Key::kUserId); });
  copier.copy(Key::kAccountId, [&] { return safeText(a, Key::kAccountId); });
  copier.copy(Key::kInstallationId, [&] { return uuid(a, Key::kInstallationId); });
  copier.copy(Key::kDeviceId, [&] { return safeText(a, Key::kDeviceId); });
  fields[Key::kPlatform] = DoATaskWorkspaceWire::kPlatformMacos;
  copier.copyObject(Key::kHelper, a, Key::kHelper);
  copier.copy(Key::kReceiptKey, [&] { return string(**binding, Key::kReceiptKey); });
  copier.copy(Key::kSequence, [&] { return counter(**binding, Key::kSequence); });
  copier.copy(Key::kAuthorityDigest, [&] { return hash(a, Key::kAuthorityDigest); });
  copier.copy(Key::kReviewedManifestSha256, [&] { return hash(a, Key::kReviewedManifestSha256); });
  copier.copy(Key::kIdempotencyKeySha256, [&] { return hash(a, Key::kIdempotencyKeySha256); });
  copier.copy(Key::kClaimId, [&] { return uuid(**claim, Key::kClaimId); });
  copier.copy(Key::kAttemptId, [&] { return uuid(a, Key::kAttemptId); });
  copier.copy(Key::kFence, [&] { return counter(**binding, Key::kFence); });
  copier.copy(Key::kControlGeneration, [&] { return counter(**control, Key::kGeneration); });
  fields[Key::kBeforeSnapshotSha256] = *sourceSnapshot;
  copier.copyObject(Key::kRoots, a, Key::kRoots);
  copier.copyObject(Key::kVerifier, a, Key::kVerifier);
  copier.copyObject(Key::kSettlement, a, Key::kSettlement);
  if (!copier.ok()) return Failure(kInvalid);
  // What is copied whole must be writable (a number too large for a double is an infinity).
  if (!writeJson(fields)) return Failure(kInvalid);
  return inputs;
}

std::string v2Result(std::string_view status) {
  constexpr std::array<std::string_view, 4> kept{Wire::kResultApplied, Wire::kResultCancelled, Wire::kResultConflict,
                                                 Wire::kResultReverted};
  for (const std::string_view result : kept) {
    if (status == result) return std::string(result);
  }
  return std::string(Wire::kResultUncertain);
}

std::optional<std::string> v2Failure(const std::optional<std::string>& failureReason, std::string_view result) {
  if (result == Wire::kResultApplied || result == Wire::kResultReverted) return std::nullopt;
  if (!failureReason) return std::string(Wire::kFailureUnknown);
  constexpr std::array<std::string_view, 5> kept{Wire::kFailureApprovalInvalid, Wire::kFailureCancelled,
                                                 Wire::kFailureSourceChanged, Wire::kFailureStageChanged,
                                                 Wire::kFailureRecoveryRequired};
  for (const std::string_view reason : kept) {
    if (*failureReason == reason) return std::string(reason);
  }
  return std::string(Wire::kFailureUnknown);
}

DoATaskWorkspaceNativeV2Result<Json> buildReceipt(const DoATaskWorkspaceNativeV2ReceiptInputs& inputs,
                                                  const DoATaskWorkspaceNativeReceipt& legacy,
                                                  const DoATaskWorkspaceNativeV2ReceiptSigning& signer) {
  Json receipt = inputs.wireFields;
  const std::string result = resultOf(legacy);
  const auto failure = v2Failure(legacy.failure_reason, result);
  receipt[Key::kResult] = result;
  receipt[Key::kFailure] = failure ? Json(*failure) : Json(nullptr);
  receipt[Key::kEffectsApplied] = legacy.applied_change_count > 0 ? legacy.applied_change_count : 0;
  receipt[Key::kAfterSnapshotSha256] = afterSnapshot(inputs, legacy.final_readback_state);
  receipt[Key::kCompletedAt] = legacy.completed_at;
  receipt[Key::kContentSha256] = "";
  receipt[Key::kAuthentication] = inputs.authentication;

  // Digest and signature cover the same bytes: the receipt with both of them empty.
  const auto signingBytes = writeJson(receipt, {.ecmaScriptNumbers = true});
  if (!signingBytes) return Failure(kInvalid);
  const auto signature =
      signer.sign(inputs.credentialId, inputs.keyRevision, inputs.revocationGeneration,
                  std::span(reinterpret_cast<const std::uint8_t*>(signingBytes->data()), signingBytes->size()));
  if (!signature) return Failure(sessionErrorOf(signature.error()));
  receipt[Key::kAuthentication][Key::kSignatureBase64Url] = *signature;
  receipt[Key::kContentSha256] = sha256Hex(*signingBytes);
  return receipt;
}

DoATaskWorkspaceNativeV2Result<Json> buildReceipt(const Json& wire, const DoATaskWorkspaceNativeReceipt& legacy,
                                                  const DoATaskWorkspaceNativeV2ReceiptSigning& signer) {
  const auto inputs = readReceiptInputs(wire);
  if (!inputs) return Failure(inputs.error());
  return buildReceipt(*inputs, legacy, signer);
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
