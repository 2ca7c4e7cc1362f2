#include "workspace/one_shot.h"

namespace zorvat {

namespace {

constexpr std::int32_t kRefused = 2;

bool isExactly(const std::vector<std::string>& arguments, std::string_view flag) {
  return arguments.size() == 1 && arguments[0] == flag;
}

}  // namespace

// Until the apply engine exists every mode refuses, after its own argument check, and writes
// nothing: a host never mistakes an unbuilt mode for a finished one.

std::int32_t DoATaskWorkspaceApplyOneShot::run(const std::vector<std::string>& arguments) {
  if (!isExactly(arguments, DoATaskWorkspaceModeFlag::apply) &&
      !isExactly(arguments, DoATaskWorkspaceModeFlag::applyRecover)) {
    return kRefused;
  }
  return kRefused;
}

std::int32_t DoATaskWorkspaceMaterializeOneShot::run(const std::vector<std::string>& arguments) {
  if (!isExactly(arguments, DoATaskWorkspaceModeFlag::materialize)) {
    return kRefused;
  }
  return kRefused;
}

std::int32_t DoATaskWorkspaceStageCleanupOneShot::run(const std::vector<std::string>& arguments) {
  if (!isExactly(arguments, DoATaskWorkspaceModeFlag::cleanStage)) {
    return kRefused;
  }
  return kRefused;
}

DoATaskWorkspaceNativeV2SignResult DoATaskWorkspaceNativeV2KeychainReceiptSigner::sign(
    const std::string& /*credentialId*/, std::int64_t /*keyRevision*/, std::int64_t /*revocationGeneration*/,
    std::span<const std::uint8_t> /*bytes*/) const {
  return Failure(DoATaskWorkspaceNativeV2SignFailure::unavailable);
}

std::int32_t DoATaskWorkspaceNativeV2Session::run(const std::vector<std::string>& arguments,
                                                  const DoATaskWorkspaceNativeV2ReceiptSigning& /*signer*/) {
  if (!isExactly(arguments, DoATaskWorkspaceModeFlag::prepareV2)) {
    return kRefused;
  }
  return kRefused;
}

}  // namespace zorvat
