#include "workspace/v2_session.h"

#include <optional>

#include "base/json.h"
#include "workspace/mode_flag.h"
#include "workspace/v2_emit.h"
#include "workspace/v2_execution.h"
#include "workspace/v2_held_root.h"
#include "workspace/v2_line_reader.h"
#include "workspace/v2_prepare.h"
#include "workspace/v2_receipt.h"
#include "workspace/v2_wire.h"
#include "workspace/v2_wire_binding.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

// The session's open roots, closed exactly once, in the order they were opened, on every way out
// of the session (errors of close are of no use then).
class HeldRoots {
 public:
  explicit HeldRoots(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~HeldRoots() {
    for (const DoATaskWorkspaceNativeV2HeldRoot& root : roots_) (void)fileSystem_.close(root.descriptor);
  }
  HeldRoots(const HeldRoots&) = delete;
  HeldRoots& operator=(const HeldRoots&) = delete;

  // Opens one root and holds it at once, so that a later failure closes it.
  bool open(const Json& root, bool privateModeRequired) {
    if (!root.is_object()) return false;
    auto held = openRoot(fileSystem_, root, privateModeRequired);
    if (!held) return false;
    roots_.push_back(std::move(*held));
    return true;
  }
  const DoATaskWorkspaceNativeV2HeldRoot& operator[](std::size_t index) const { return roots_[index]; }

 private:
  FileSystem& fileSystem_;
  std::vector<DoATaskWorkspaceNativeV2HeldRoot> roots_;
};

std::optional<Json> readObjectLine(DoATaskWorkspaceNativeV2LineReader& reader) {
  const auto line = reader.read();
  if (!line) return std::nullopt;
  auto parsed = readJson(*line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

constexpr std::size_t kSource = 0;
constexpr std::size_t kStaging = 1;
constexpr std::size_t kStagingParent = 2;

std::int32_t runSession(const DoATaskWorkspaceNativeV2ReceiptSigning& signer, ModeProcess& process, HeldRoots& roots) {
  constexpr std::int32_t refused = kExitRefused;
  DoATaskWorkspaceNativeV2LineReader reader(process.streams);

  const auto prepareLine = readObjectLine(reader);
  if (!prepareLine) return refused;
  const auto prepare = readPrepare(*prepareLine);
  if (!prepare) return refused;
  if (!roots.open(prepare->sourceRoot, false) || !roots.open(prepare->stagingRoot, true) ||
      !roots.open(prepare->stagingParentRoot, true)) {
    return refused;
  }
  const auto& source = roots[kSource];
  const auto& staging = roots[kStaging];
  const auto& parent = roots[kStagingParent];
  if (!validateRootPair(process.fileSystem, source, staging, parent)) return refused;
  if (!validateWireBinding(prepare->wire, prepare->argument, prepare->authorityDigest, prepare->attemptId,
                           prepare->fence, prepare->controlGeneration)) {
    return refused;
  }
  if (!emit(process.streams, preparedLine(*prepare, source, staging, parent))) return refused;

  const auto launchLine = readObjectLine(reader);
  if (!launchLine) return refused;
  const auto command = validateLaunch(*launchLine, *prepare, source, staging);
  if (!command) return refused;

  // Whatever the receipt would refuse, and a missing key, refuse now: after the engine has run
  // such a session could only end without a receipt for a workspace already changed. The key is
  // read this once and signs the receipt; it is wiped when the session ends.
  const auto receiptInputs = readReceiptInputs(prepare->wire);
  if (!receiptInputs) return refused;
  const auto key =
      signer.readKey(receiptInputs->credentialId, receiptInputs->keyRevision, receiptInputs->revocationGeneration);
  if (!key) return refused;
  return executeLaunched({*command, prepare->wire, *receiptInputs, source, staging, parent, *key, process});
}

}  // namespace

std::int32_t run(const std::vector<std::string>& arguments, const DoATaskWorkspaceNativeV2ReceiptSigning& signer,
                 ModeProcess& process) {
  if (!isExactlyModeFlag(arguments, ModeFlag::kPrepareV2)) return kExitRefused;
  if (!switchIsOn(process.environment, NativeV2Wire::kPrepareEnvironment)) {
    return kExitRefused;
  }
  HeldRoots roots(process.fileSystem);
  return runSession(signer, process, roots);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
