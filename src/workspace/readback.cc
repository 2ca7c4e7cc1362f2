#include "workspace/readback.h"

namespace zorvat::DoATaskWorkspaceApplyBroker {

WorkspaceResult<DoATaskWorkspaceNativeReceipt> readback(FileSystem&, const Clock&, const DoATaskWorkspaceNativeCommand&,
                                                        int, int, int) {
  return Failure(DoATaskWorkspaceFailure(DoATaskWorkspaceApplyBrokerError::recoveryRequired));
}

}  // namespace zorvat::DoATaskWorkspaceApplyBroker
