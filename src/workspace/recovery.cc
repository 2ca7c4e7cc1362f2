#include "workspace/recovery.h"

namespace zorvat::DoATaskWorkspaceApplyBroker {

WorkspaceResult<DoATaskWorkspaceNativeReceipt> recover(FileSystem&, const Clock&, const DoATaskWorkspaceNativeCommand&) {
  return Failure(DoATaskWorkspaceFailure(DoATaskWorkspaceApplyBrokerError::recoveryRequired));
}

}  // namespace zorvat::DoATaskWorkspaceApplyBroker
