// Feeds arbitrary bytes to the native apply command decoder (strict decoding and validation) and
// to the portable-path rule. Any refusal must be the protocol's own error; anything decoded must
// hold up to the rules it was validated against.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/do_a_task_workspace_apply_protocol.h"
#include "workspace/do_a_task_workspace_portable_path.h"
#include "workspace/do_a_task_workspace_snapshot_digest.h"

namespace {

using namespace zorvat;

void checkDecodedCommand(const DoATaskWorkspaceNativeCommand& command) {
  if (command.changes.empty() || command.changes.size() > 500 ||
      DoATaskWorkspaceApplyProtocol::manifestDigest(command.baseline_manifest) != command.source_snapshot_sha256 ||
      DoATaskWorkspaceApplyProtocol::manifestDigest(command.staged_manifest) != command.staged_snapshot_sha256) {
    std::abort();
  }
  for (const auto& entry : command.staged_manifest) {
    DoATaskWorkspaceApplyProtocol::validatePortablePath(entry.portable_path);  // must not throw
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    checkDecodedCommand(DoATaskWorkspaceApplyProtocol::decode(bytes));
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
  }
  try {
    DoATaskWorkspaceApplyProtocol::validatePortablePath(bytes);
    if (DoATaskWorkspaceApplyProtocol::caseCollisionKey(bytes).empty()) {
      std::abort();
    }
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
  }
  return 0;
}
