#pragma once
// The two-message V2 session and the signer of its receipt.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "workspace/mode_process.h"

namespace zorvat {

enum class DoATaskWorkspaceNativeV2SignFailure {
  invalid,      // the arguments cannot name a key
  unavailable,  // no usable key was found
};

// The signature in base64url, or why there is none.
using DoATaskWorkspaceNativeV2SignResult = Result<std::string, DoATaskWorkspaceNativeV2SignFailure>;

// Signs the session's receipt bytes with HMAC-SHA256 under the key named by the credential.
class DoATaskWorkspaceNativeV2ReceiptSigning {
 public:
  virtual ~DoATaskWorkspaceNativeV2ReceiptSigning() = default;
  virtual DoATaskWorkspaceNativeV2SignResult sign(const std::string& credentialId, std::int64_t keyRevision,
                                                  std::int64_t revocationGeneration,
                                                  std::span<const std::uint8_t> bytes) const = 0;
};

// Reads the key from the user's key store without prompting.
class DoATaskWorkspaceNativeV2KeychainReceiptSigner final : public DoATaskWorkspaceNativeV2ReceiptSigning {
 public:
  DoATaskWorkspaceNativeV2SignResult sign(const std::string& credentialId, std::int64_t keyRevision,
                                          std::int64_t revocationGeneration,
                                          std::span<const std::uint8_t> bytes) const override;
};

namespace DoATaskWorkspaceNativeV2Session {
// Accepts exactly the prepare-v2 flag. Returns the exit status (mode_process.h).
std::int32_t run(const std::vector<std::string>& arguments, const DoATaskWorkspaceNativeV2ReceiptSigning& signer,
                 DoATaskWorkspaceModeProcess& process);
}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat
