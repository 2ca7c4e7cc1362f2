// Feeds arbitrary bytes to the stage-cleanup command decoder. Any refusal must be the protocol's
// own error; an accepted command must name a single leaf with the stage prefix.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/output_records.h"
#include "workspace/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvat;
  using namespace zorvat::workspace;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    DoATaskWorkspaceNativeStageCleanupCommand command = DoATaskWorkspaceApplyProtocol::decodeStageCleanup(bytes);
    if (command.version != Wire::kStageCleanupVersion || !command.stage_leaf.starts_with(Wire::kStageLeafPrefix) ||
        command.stage_leaf.find('/') != std::string::npos) {
      std::abort();
    }
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
  }
  return 0;
}
