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
  if (!isExactlyModeFlag(arguments, DoATaskWorkspaceModeFlag::materialize)) return kDoATaskWorkspaceExitRefused;
  if (!switchIsOn(process.environment, Env::materializeSwitch)) return kDoATaskWorkspaceExitRefused;
  const auto descriptors = process.environment.find(Env::rootDescriptors);
  if (descriptors == process.environment.end() || descriptors->second != Env::twoRootDescriptors) {
    return kDoATaskWorkspaceExitRefused;
  }

  auto entries = DoATaskWorkspaceApplyBroker::materialize(process.fileSystem, Env::firstInheritedDescriptor,
                                                          Env::secondInheritedDescriptor);
  if (!entries) return kDoATaskWorkspaceExitRefused;
  std::string line;
  try {
    line = DoATaskWorkspaceApplyProtocol::encodeMaterialization(
        {std::string(DoATaskWorkspaceWire::materializationVersion), std::move(*entries)});
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return kDoATaskWorkspaceExitRefused;
  }
  // The stage keeps its copy; the host that gets no line discards it.
  if (line.size() > maxLineBytes) return kDoATaskWorkspaceExitRefused;
  if (!process.streams.writeRecord(line)) return kDoATaskWorkspaceExitRefused;
  return kDoATaskWorkspaceExitWritten;
}

}  // namespace zorvat
