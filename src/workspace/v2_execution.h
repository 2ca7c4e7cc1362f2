#pragma once
// The execution step of a V2 session, reached once the launch line is validated, the receipt's
// wire inputs are read and the signing key is known to be there: the read-back start line, one
// apply or read-back through the engine, and the signed receipt as the last line.

#include <cstdint>

#include "base/json.h"
#include "workspace/apply_protocol.h"
#include "workspace/mode_process.h"
#include "workspace/v2_held_root.h"
#include "workspace/v2_receipt.h"
#include "workspace/v2_receipt_signer.h"

namespace zorvat {

struct DoATaskWorkspaceNativeV2Execution {
  const DoATaskWorkspaceNativeCommand& command;
  const Json& wire;
  const DoATaskWorkspaceNativeV2ReceiptInputs& receiptInputs;
  const DoATaskWorkspaceNativeV2HeldRoot& source;
  const DoATaskWorkspaceNativeV2HeldRoot& staging;
  const DoATaskWorkspaceNativeV2HeldRoot& stagingParent;
  const DoATaskWorkspaceNativeV2ReceiptSigning& signer;
  DoATaskWorkspaceModeProcess& process;
};

namespace DoATaskWorkspaceNativeV2Session {

// The exit status: 0 once the receipt line is written, 2 otherwise. Until the engine's apply and
// read-back are wired in, it refuses with 2 and writes nothing, so a host never takes an unbuilt
// session for a finished one.
std::int32_t executeLaunched(const DoATaskWorkspaceNativeV2Execution& execution);

}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat
