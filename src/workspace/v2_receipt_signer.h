#pragma once
// The signer of a V2 session's receipt, and the production signer that reads its key from the
// user's key store.

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"
#include "platform/key_store.h"

namespace zorvat::workspace {

enum class NativeV2SignFailure {
  invalid,      // the arguments cannot name a key
  unavailable,  // no usable key was found
};

// One receipt key, read from the key store once, before the engine runs, and kept for the one
// signature of the session; its bytes are wiped when it goes. Signing with the key that was read
// means a key deleted or replaced in the store meanwhile changes nothing about the receipt.
class NativeV2ReceiptKey {
 public:
  explicit NativeV2ReceiptKey(SecretBytes bytes) : bytes_(std::move(bytes)) {}
  // HMAC-SHA256 of `bytes` in base64url without padding: 43 characters.
  std::string sign(std::span<const std::uint8_t> bytes) const;

 private:
  SecretBytes bytes_;
};
using NativeV2KeyResult = Result<NativeV2ReceiptKey, NativeV2SignFailure>;

// Finds the key, named by the credential, that signs the session's receipt with HMAC-SHA256.
class DoATaskWorkspaceNativeV2ReceiptSigning {
 public:
  virtual ~DoATaskWorkspaceNativeV2ReceiptSigning() = default;
  // The key the credential names, read now. The session reads it before it starts the engine, so
  // a receipt that could never be signed refuses the session while nothing has been changed, and
  // signs with it after the engine.
  virtual NativeV2KeyResult readKey(const std::string& credentialId, std::int64_t keyRevision,
                                    std::int64_t revocationGeneration) const = 0;
};

// Reads the 32-byte key under the signer's service and the account
// "credentialId:keyRevision:revocationGeneration", without prompting. The key is never written
// anywhere.
class DoATaskWorkspaceNativeV2KeychainReceiptSigner final : public DoATaskWorkspaceNativeV2ReceiptSigning {
 public:
  static constexpr std::size_t kKeyBytes = 32;

  DoATaskWorkspaceNativeV2KeychainReceiptSigner(const KeyStore& keyStore, std::string service)
      : keyStore_(keyStore), service_(std::move(service)) {}

  NativeV2KeyResult readKey(const std::string& credentialId, std::int64_t keyRevision,
                            std::int64_t revocationGeneration) const override;

 private:
  const KeyStore& keyStore_;
  std::string service_;
};

}  // namespace zorvat::workspace
