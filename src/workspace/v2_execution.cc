#include "workspace/v2_execution.h"

namespace zorvat::DoATaskWorkspaceNativeV2Session {

std::int32_t executeLaunched(const DoATaskWorkspaceNativeV2Execution& /*execution*/) {
  return kDoATaskWorkspaceExitRefused;
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
