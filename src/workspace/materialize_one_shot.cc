#include "workspace/materialize_one_shot.h"

#include "workspace/materialize.h"
#include "workspace/mode_environment.h"
#include "workspace/mode_flags.h"
#include "workspace/output_records.h"
#include "workspace/wire.h"

namespace zorvat {

std::int32_t DoATaskWorkspaceMaterializeOneShot::run(const std::vector<std::string>& arguments,
                                                     DoATaskWorkspaceModeProcess& process) {
  namespace Env = DoATaskWorkspaceModeEnvironment;
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::kMaterialize)) return kDoATaskWorkspaceExitRefused;
  if (!switchIsOn(process.environment, Env::kMaterializeSwitch)) return kDoATaskWorkspaceExitRefused;
  const auto descriptors = process.environment.find(Env::kRootDescriptors);
  if (descriptors == process.environment.end() || descriptors->second != Env::kTwoRootDescriptors) {
    return kDoATaskWorkspaceExitRefused;
  }

  auto entries = DoATaskWorkspaceApplyBroker::materialize(process.fileSystem, Env::kFirstInheritedDescriptor,
                                                          Env::kSecondInheritedDescriptor);
  if (!entries) return kDoATaskWorkspaceExitRefused;
  std::string line;
  try {
    line = DoATaskWorkspaceApplyProtocol::encodeMaterialization(
        {std::string(DoATaskWorkspaceWire::kMaterializationVersion), std::move(*entries)});
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kDoATaskWorkspaceExitRefused;
  }
  // The stage keeps its copy; the host that gets no line discards it.
  if (line.size() > kMaxLineBytes) return kDoATaskWorkspaceExitRefused;
  if (!process.streams.writeRecord(line)) return kDoATaskWorkspaceExitRefused;
  return kDoATaskWorkspaceExitWritten;
}

}  // namespace zorvat
