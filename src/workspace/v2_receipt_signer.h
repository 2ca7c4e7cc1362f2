#pragma once
// The signer of a V2 session's receipt, and the production signer that reads its key from the
// user's key store.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/key_store.h"

namespace zorvat::workspace {

enum class NativeV2SignFailure {
  invalid,      // the arguments cannot name a key
  unavailable,  // no usable key was found
};

// The signature in base64url, or why there is none.
using NativeV2SignResult = Result<std::string, NativeV2SignFailure>;
using NativeV2KeyCheck = Result<void, NativeV2SignFailure>;

// Signs the session's receipt bytes with HMAC-SHA256 under the key named by the credential.
class DoATaskWorkspaceNativeV2ReceiptSigning {
 public:
  virtual ~DoATaskWorkspaceNativeV2ReceiptSigning() = default;
  virtual NativeV2SignResult sign(const std::string& credentialId, std::int64_t keyRevision,
                                  std::int64_t revocationGeneration, std::span<const std::uint8_t> bytes) const = 0;
  // Answers as sign would, without signing: the session asks before it starts the engine, so a
  // receipt that could never be signed refuses the session while nothing has been changed.
  virtual NativeV2KeyCheck checkKey(const std::string& credentialId, std::int64_t keyRevision,
                                    std::int64_t revocationGeneration) const = 0;
};

// Reads the 32-byte key under the signer's service and the account
// "credentialId:keyRevision:revocationGeneration", without prompting. The key is wiped as soon as
// the signature is made and is never written anywhere.
class DoATaskWorkspaceNativeV2KeychainReceiptSigner final : public DoATaskWorkspaceNativeV2ReceiptSigning {
 public:
  static constexpr std::size_t kKeyBytes = 32;

  DoATaskWorkspaceNativeV2KeychainReceiptSigner(const KeyStore& keyStore, std::string service)
      : keyStore_(keyStore), service_(std::move(service)) {}

  // 43 characters of base64url without padding.
  NativeV2SignResult sign(const std::string& credentialId, std::int64_t keyRevision, std::int64_t revocationGeneration,
                          std::span<const std::uint8_t> bytes) const override;
  NativeV2KeyCheck checkKey(const std::string& credentialId, std::int64_t keyRevision,
                            std::int64_t revocationGeneration) const override;

 private:
  Result<SecretBytes, NativeV2SignFailure> readKey(const std::string& credentialId, std::int64_t keyRevision,
                                                   std::int64_t revocationGeneration) const;

  const KeyStore& keyStore_;
  std::string service_;
};

}  // namespace zorvat::workspace
