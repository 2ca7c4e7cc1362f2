#pragma once
// The one-shot workspace modes and the two-message session, as the process entry calls them.
// Each takes the process arguments without the program path (its flag first) and returns the
// exit status: 0 once its final line is written, 2 on any refusal or failure, with nothing
// written. Each accepts only an argument list made of exactly its own flag.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zorvat {

namespace DoATaskWorkspaceModeFlag {
inline constexpr std::string_view apply = "--do-a-task-workspace-apply";
inline constexpr std::string_view applyRecover = "--do-a-task-workspace-apply-recover";
inline constexpr std::string_view materialize = "--do-a-task-workspace-materialize";
inline constexpr std::string_view cleanStage = "--do-a-task-workspace-clean-stage";
inline constexpr std::string_view prepareV2 = "--do-a-task-workspace-prepare-v2";
}  // namespace DoATaskWorkspaceModeFlag

namespace DoATaskWorkspaceApplyOneShot {
// Accepts exactly the apply flag or exactly the apply-recover flag.
std::int32_t run(const std::vector<std::string>& arguments);
}  // namespace DoATaskWorkspaceApplyOneShot

namespace DoATaskWorkspaceMaterializeOneShot {
std::int32_t run(const std::vector<std::string>& arguments);
}  // namespace DoATaskWorkspaceMaterializeOneShot

namespace DoATaskWorkspaceStageCleanupOneShot {
std::int32_t run(const std::vector<std::string>& arguments);
}  // namespace DoATaskWorkspaceStageCleanupOneShot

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
std::int32_t run(const std::vector<std::string>& arguments, const DoATaskWorkspaceNativeV2ReceiptSigning& signer);
}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat
