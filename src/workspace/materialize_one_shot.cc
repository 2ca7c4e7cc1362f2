/*
 * Checks flag, switch and descriptor list before any descriptor is used, then copies the workspace
 * and sends its manifest as one record. A refusal by these checks leaves the stage untouched,
 * while a later one can follow files already copied.
 */
#include "workspace/materialize_one_shot.h"

#include "workspace/materialize.h"
#include "workspace/mode_environment.h"
#include "workspace/mode_flag.h"
#include "workspace/output_records.h"
#include "workspace/wire.h"

namespace zorvat::workspace {

std::int32_t DoATaskWorkspaceMaterializeOneShot::run(const std::vector<std::string>& arguments, ModeProcess& process) {
  if (!isExactlyModeFlag(arguments, ModeFlag::kMaterialize)) return kExitRefused;
  if (!switchIsOn(process.environment, ModeEnvironment::kMaterializeSwitch)) return kExitRefused;
  // The text is compared whole, not parsed, because the descriptor numbers passed below are fixed:
  // "4,3" is refused just like a missing variable.
  const auto descriptors = process.environment.find(ModeEnvironment::kRootDescriptors);
  if (descriptors == process.environment.end() || descriptors->second != ModeEnvironment::kTwoRootDescriptors) {
    return kExitRefused;
  }

  auto entries =
      DoATaskWorkspaceApplyBroker::materialize(process.fileSystem, ModeEnvironment::kFirstInheritedDescriptor,
                                               ModeEnvironment::kSecondInheritedDescriptor, process.hashing);
  if (!entries) return kExitRefused;
  std::string line;
  try {
    line = DoATaskWorkspaceApplyProtocol::encodeMaterialization(
        {std::string(Wire::kMaterializationVersion), std::move(*entries)});
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kExitRefused;
  }
  // The stage keeps its copy; the host that gets no line discards it.
  if (line.size() > kMaxLineBytes) return kExitRefused;
  // Reached only with a line of at most 67,108,864 bytes, so an overlong manifest is refused
  // before any of it goes out.
  if (!process.streams.writeRecord(line)) return kExitRefused;
  return kExitWritten;
}

}  // namespace zorvat::workspace
