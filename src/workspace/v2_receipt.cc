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
  if (readbackState == Wire::readbackReviewedChangeSet) return inputs.stagedSnapshotSha256;
  if (readbackState == Wire::readbackApprovedBaseline) return inputs.sourceSnapshotSha256;
  return sha256Hex(std::string(Wire::uncertainDigestPrefix) + inputs.wireContentSha256 + ":" + readbackState);
}

std::string resultOf(const DoATaskWorkspaceNativeReceipt& legacy) {
  if (legacy.reconciliation_required && legacy.applied_change_count == 0 &&
      legacy.failure_reason == Wire::failureRecoveryRequired) {
    return std::string(Wire::resultRecoveryRequired);
  }
  return v2Result(legacy.status);
}

}  // namespace

DoATaskWorkspaceNativeV2Result<DoATaskWorkspaceNativeV2ReceiptInputs> readReceiptInputs(const Json& wire) {
  const auto authority = object(wire, Key::authority);
  if (!authority) return Failure(kInvalid);
  const auto binding = object(wire, Key::receiptBinding);
  if (!binding) return Failure(kInvalid);
  const auto manifest = object(**authority, Key::reviewedManifest);
  const auto claim = object(**authority, Key::claim);
  const auto receipt = object(**authority, Key::receipt);
  if (!manifest || !claim || !receipt) return Failure(kInvalid);
  const auto signerEntry = object(**receipt, Key::signer);
  const auto control = object(**authority, Key::control);
  if (!signerEntry || !control) return Failure(kInvalid);
  const Json& signer = **signerEntry;

  const auto algorithm = string(signer, Key::algorithm);
  const auto credentialType = string(signer, Key::credentialType);
  if (!algorithm || *algorithm != Wire::algorithmHmacSha256 || !credentialType ||
      *credentialType != Wire::credentialTypeKey) {
    return Failure(kInvalid);
  }

  DoATaskWorkspaceNativeV2ReceiptInputs inputs;
  const auto credentialId = string(signer, Key::credentialId);
  const auto keyRevision = counter(signer, Key::keyRevision);
  const auto revocationGeneration = counter(signer, Key::revocationGeneration);
  const auto contentSha256 = hash(wire, Key::contentSha256);
  const auto sourceSnapshot = hash(**manifest, Key::sourceSnapshotSha256);
  const auto stagedSnapshot = hash(**manifest, Key::stagedSnapshotSha256);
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
  auth[Key::version] = Wire::authenticationVersion;
  auth[Key::purpose] = Wire::authenticationPurpose;
  auth[Key::algorithm] = *algorithm;
  auth[Key::credentialType] = *credentialType;
  auth[Key::credentialId] = *credentialId;
  auth[Key::keyRevision] = *keyRevision;
  auth[Key::revocationGeneration] = *revocationGeneration;
  auth[Key::signatureBase64Url] = "";

  Json& fields = inputs.wireFields;
  FieldCopier copier(fields);
  const Json& a = **authority;
  fields[Key::version] = Wire::receiptVersion;
  copier.copy(Key::wireVersion, [&] { return string(wire, Key::version); });
  fields[Key::wireContentSha256] = *contentSha256;
  copier.copy(Key::wireKind, [&] { return string(wire, Key::kind); });
  const Json* recovery = findKey(wire, Key::recovery);
  fields[Key::recovery] = recovery == nullptr ? Json(nullptr) : *recovery;
  copier.copy(Key::tenantId, [&] { return safeText(a, Key::tenantId); });
  copier.copy(Key::userId, [&] { return safeText(a, Key::userId); });
  copier.copy(Key::accountId, [&] { return safeText(a, Key::accountId); });
  copier.copy(Key::installationId, [&] { return uuid(a, Key::installationId); });
  copier.copy(Key::deviceId, [&] { return safeText(a, Key::deviceId); });
  fields[Key::platform] = DoATaskWorkspaceWire::platformMacos;
  copier.copyObject(Key::helper, a, Key::helper);
  copier.copy(Key::receiptKey, [&] { return string(**binding, Key::receiptKey); });
  copier.copy(Key::sequence, [&] { return counter(**binding, Key::sequence); });
  copier.copy(Key::authorityDigest, [&] { return hash(a, Key::authorityDigest); });
  copier.copy(Key::reviewedManifestSha256, [&] { return hash(a, Key::reviewedManifestSha256); });
  copier.copy(Key::idempotencyKeySha256, [&] { return hash(a, Key::idempotencyKeySha256); });
  copier.copy(Key::claimId, [&] { return uuid(**claim, Key::claimId); });
  copier.copy(Key::attemptId, [&] { return uuid(a, Key::attemptId); });
  copier.copy(Key::fence, [&] { return counter(**binding, Key::fence); });
  copier.copy(Key::controlGeneration, [&] { return counter(**control, Key::generation); });
  fields[Key::beforeSnapshotSha256] = *sourceSnapshot;
  copier.copyObject(Key::roots, a, Key::roots);
  copier.copyObject(Key::verifier, a, Key::verifier);
  copier.copyObject(Key::settlement, a, Key::settlement);
  if (!copier.ok()) return Failure(kInvalid);
  // What is copied whole must be writable (a number too large for a double is an infinity).
  if (!writeJson(fields)) return Failure(kInvalid);
  return inputs;
}

std::string v2Result(std::string_view status) {
  constexpr std::array<std::string_view, 4> kept{Wire::resultApplied, Wire::resultCancelled, Wire::resultConflict,
                                                 Wire::resultReverted};
  for (const std::string_view result : kept) {
    if (status == result) return std::string(result);
  }
  return std::string(Wire::resultUncertain);
}

std::optional<std::string> v2Failure(const std::optional<std::string>& failureReason, std::string_view result) {
  if (result == Wire::resultApplied || result == Wire::resultReverted) return std::nullopt;
  if (!failureReason) return std::string(Wire::failureUnknown);
  constexpr std::array<std::string_view, 5> kept{Wire::failureApprovalInvalid, Wire::failureCancelled,
                                                 Wire::failureSourceChanged, Wire::failureStageChanged,
                                                 Wire::failureRecoveryRequired};
  for (const std::string_view reason : kept) {
    if (*failureReason == reason) return std::string(reason);
  }
  return std::string(Wire::failureUnknown);
}

DoATaskWorkspaceNativeV2Result<Json> buildReceipt(const DoATaskWorkspaceNativeV2ReceiptInputs& inputs,
                                                  const DoATaskWorkspaceNativeReceipt& legacy,
                                                  const DoATaskWorkspaceNativeV2ReceiptSigning& signer) {
  Json receipt = inputs.wireFields;
  const std::string result = resultOf(legacy);
  const auto failure = v2Failure(legacy.failure_reason, result);
  receipt[Key::result] = result;
  receipt[Key::failure] = failure ? Json(*failure) : Json(nullptr);
  receipt[Key::effectsApplied] = legacy.applied_change_count > 0 ? legacy.applied_change_count : 0;
  receipt[Key::afterSnapshotSha256] = afterSnapshot(inputs, legacy.final_readback_state);
  receipt[Key::completedAt] = legacy.completed_at;
  receipt[Key::contentSha256] = "";
  receipt[Key::authentication] = inputs.authentication;

  // Digest and signature cover the same bytes: the receipt with both of them empty.
  const auto signingBytes = writeJson(receipt, {.ecmaScriptNumbers = true});
  if (!signingBytes) return Failure(kInvalid);
  const auto signature =
      signer.sign(inputs.credentialId, inputs.keyRevision, inputs.revocationGeneration,
                  std::span(reinterpret_cast<const std::uint8_t*>(signingBytes->data()), signingBytes->size()));
  if (!signature) return Failure(sessionErrorOf(signature.error()));
  receipt[Key::authentication][Key::signatureBase64Url] = *signature;
  receipt[Key::contentSha256] = sha256Hex(*signingBytes);
  return receipt;
}

DoATaskWorkspaceNativeV2Result<Json> buildReceipt(const Json& wire, const DoATaskWorkspaceNativeReceipt& legacy,
                                                  const DoATaskWorkspaceNativeV2ReceiptSigning& signer) {
  const auto inputs = readReceiptInputs(wire);
  if (!inputs) return Failure(inputs.error());
  return buildReceipt(*inputs, legacy, signer);
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
