/*
 * Runs one cleanup as a chain of gates: flag, switch, descriptor list, input line, decoding,
 * removal, encoding, write. The first gate that fails ends the run with the refused status, so the
 * stage is handed to the removal only after the whole command has been accepted. The receipt line
 * is written last, from what the removal returned.
 */
#include "workspace/stage_cleanup_one_shot.h"

#include "workspace/mode_environment.h"
#include "workspace/mode_flag.h"
#include "workspace/mode_input.h"
#include "workspace/output_records.h"
#include "workspace/stage_cleanup.h"

namespace zorvat::workspace {

std::int32_t DoATaskWorkspaceStageCleanupOneShot::run(const std::vector<std::string>& arguments, ModeProcess& process) {
  if (!isExactlyModeFlag(arguments, ModeFlag::kCleanStage)) return kExitRefused;
  if (!switchIsOn(process.environment, ModeEnvironment::kStageCleanupSwitch)) return kExitRefused;
  const auto descriptors = process.environment.find(ModeEnvironment::kRootDescriptors);
  // The list is compared as text, so "4,3" or "3, 4" is refused just like a missing variable.
  if (descriptors == process.environment.end() || descriptors->second != ModeEnvironment::kTwoRootDescriptors) {
    return kExitRefused;
  }
  auto text = ModeInput::readSingleLine(process.streams, kMaxInputBytes, kMaxInputBytes);
  if (!text) return kExitRefused;

  std::string stageLeaf;
  try {
    stageLeaf = DoATaskWorkspaceApplyProtocol::decodeStageCleanup(*text).stage_leaf;
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kExitRefused;
  }
  // The parent comes first here: descriptor 3 is the stage's parent, 4 the stage itself.
  auto receipt =
      DoATaskWorkspaceApplyBroker::removePrivateStage(process.fileSystem, ModeEnvironment::kFirstInheritedDescriptor,
                                                      ModeEnvironment::kSecondInheritedDescriptor, stageLeaf);
  // From this call on, a refusal no longer means that the stage is unchanged: entries may be gone
  // already.
  if (!receipt) return kExitRefused;
  std::string line;
  try {
    line = DoATaskWorkspaceApplyProtocol::encodeStageCleanup(*receipt);
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kExitRefused;
  }
  if (!process.streams.writeRecord(line)) return kExitRefused;
  return kExitWritten;
}

}  // namespace zorvat::workspace
