#include "workspace/v2_session.h"

#include "workspace/mode_flags.h"

namespace zorvat {

// Until the key store is wired in no key is ever found.
DoATaskWorkspaceNativeV2SignResult DoATaskWorkspaceNativeV2KeychainReceiptSigner::sign(
    const std::string& /*credentialId*/, std::int64_t /*keyRevision*/, std::int64_t /*revocationGeneration*/,
    std::span<const std::uint8_t> /*bytes*/) const {
  return Failure(DoATaskWorkspaceNativeV2SignFailure::unavailable);
}

// Until the session is built it refuses after its own argument check and writes nothing.
std::int32_t DoATaskWorkspaceNativeV2Session::run(const std::vector<std::string>& arguments,
                                                  const DoATaskWorkspaceNativeV2ReceiptSigning& /*signer*/,
                                                  DoATaskWorkspaceModeProcess& /*process*/) {
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::prepareV2)) return kDoATaskWorkspaceExitRefused;
  return kDoATaskWorkspaceExitRefused;
}

}  // namespace zorvat
