/*
 * Fetches the receipt key from the key store and signs with it. readKey turns the credential's
 * three values into an account name and wraps the bytes it finds in a NativeV2ReceiptKey, whose
 * sign later works without the store.
 */
#include "workspace/v2_receipt_signer.h"

#include "base/digest.h"

namespace zorvat::workspace {

std::string NativeV2ReceiptKey::sign(std::span<const std::uint8_t> bytes) const {
  Sha256Digest mac =
      hmacSha256(bytes_.view(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string signature = base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  // Wipes the raw MAC once it is encoded; wiping earlier would encode zeros.
  secureZero(mac.data(), mac.size());
  return signature;
}

NativeV2KeyResult DoATaskWorkspaceNativeV2KeychainReceiptSigner::readKey(const std::string& credentialId,
                                                                         std::int64_t keyRevision,
                                                                         std::int64_t revocationGeneration) const {
  // A revision of 0 passes the wire's number reader but names no key.
  if (credentialId.empty() || keyRevision < 1 || revocationGeneration < 0) {
    return Failure(NativeV2SignFailure::invalid);
  }
  // For example, credential "abc" with revision 2 and generation 0 gives "abc:2:0", so a new
  // revision looks up a different account.
  const std::string account =
      credentialId + ":" + std::to_string(keyRevision) + ":" + std::to_string(revocationGeneration);
  auto key = keyStore_.lookup(service_, account, kKeyBytes);
  if (!key) {
    // Store failures other than `invalid` are reported as `unavailable`.
    return Failure(key.error() == KeyStoreFailure::invalid ? NativeV2SignFailure::invalid
                                                           : NativeV2SignFailure::unavailable);
  }
  return NativeV2ReceiptKey(std::move(*key));
}

}  // namespace zorvat::workspace
