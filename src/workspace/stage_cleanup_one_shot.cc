#include "workspace/stage_cleanup_one_shot.h"

#include "workspace/mode_environment.h"
#include "workspace/mode_flags.h"
#include "workspace/mode_input.h"
#include "workspace/output_records.h"
#include "workspace/stage_cleanup.h"

namespace zorvat {

std::int32_t DoATaskWorkspaceStageCleanupOneShot::run(const std::vector<std::string>& arguments,
                                                      DoATaskWorkspaceModeProcess& process) {
  namespace Env = DoATaskWorkspaceModeEnvironment;
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::kCleanStage)) return kDoATaskWorkspaceExitRefused;
  if (!switchIsOn(process.environment, Env::kStageCleanupSwitch)) return kDoATaskWorkspaceExitRefused;
  const auto descriptors = process.environment.find(Env::kRootDescriptors);
  if (descriptors == process.environment.end() || descriptors->second != Env::kTwoRootDescriptors) {
    return kDoATaskWorkspaceExitRefused;
  }
  auto text = DoATaskWorkspaceModeInput::readSingleLine(process.streams, kMaxInputBytes, kMaxInputBytes);
  if (!text) return kDoATaskWorkspaceExitRefused;

  std::string stageLeaf;
  try {
    stageLeaf = DoATaskWorkspaceApplyProtocol::decodeStageCleanup(*text).stage_leaf;
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kDoATaskWorkspaceExitRefused;
  }
  // The parent comes first here: descriptor 3 is the stage's parent, 4 the stage itself.
  auto receipt = DoATaskWorkspaceApplyBroker::removePrivateStage(process.fileSystem, Env::kFirstInheritedDescriptor,
                                                                 Env::kSecondInheritedDescriptor, stageLeaf);
  if (!receipt) return kDoATaskWorkspaceExitRefused;
  std::string line;
  try {
    line = DoATaskWorkspaceApplyProtocol::encodeStageCleanup(*receipt);
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kDoATaskWorkspaceExitRefused;
  }
  if (!process.streams.writeRecord(line)) return kDoATaskWorkspaceExitRefused;
  return kDoATaskWorkspaceExitWritten;
}

}  // namespace zorvat
