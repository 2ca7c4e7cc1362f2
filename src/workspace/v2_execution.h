#pragma once
// The execution step of a V2 session, reached once the launch line is validated, the receipt's
// wire inputs are read and the signing key is read: the read-back start line, one
// apply or read-back through the engine, and the signed receipt as the last line.
//
//   return DoATaskWorkspaceNativeV2Session::executeLaunched(execution);   // 0 once the receipt is out

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "base/json.h"
#include "platform/clock.h"
#include "platform/standard_streams.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/mode_process.h"
#include "workspace/output_records.h"
#include "workspace/v2_held_root.h"
#include "workspace/v2_receipt.h"
#include "workspace/v2_receipt_signer.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace {

struct NativeV2Execution {
  const DoATaskWorkspaceNativeCommand& command;
  const Json& wire;
  const NativeV2ReceiptInputs& receiptInputs;
  const DoATaskWorkspaceNativeV2HeldRoot& source;
  const DoATaskWorkspaceNativeV2HeldRoot& staging;
  const DoATaskWorkspaceNativeV2HeldRoot& stagingParent;
  const NativeV2ReceiptKey& key;  // read before the engine; the receipt is signed with it
  ModeProcess& process;
};

// What an engine operation of the session ends with when it gives no receipt: the session's own
// refusal (a grant revision that is no counter of at least 1) or the engine's failure.
using NativeV2ExecutionFailure = std::variant<DoATaskWorkspaceNativeV2SessionError, EngineFailure>;
using NativeV2EngineResult = Result<DoATaskWorkspaceNativeReceipt, NativeV2ExecutionFailure>;
using NativeV2EngineOperation = std::function<NativeV2EngineResult()>;

namespace DoATaskWorkspaceNativeV2Session {

// The exit status: 0 once the receipt line is written, 2 otherwise (lines already written stay).
// A wire of kind "apply" runs the engine's apply with the journal kept after the attempt ends;
// "readback" and "recover" write the read-back start line and run the read-back, never recovery.
std::int32_t executeLaunched(const NativeV2Execution& execution);

// The same step with the engine's two operations given: the read-back start line for a kind other
// than "apply", the operation the kind selects, then the signed receipt. `recoveryRequired` from
// the operation is answered by a receipt of its own; every other failure ends with 2 and no line.
std::int32_t execute(const NativeV2Execution& execution, const NativeV2EngineOperation& apply,
                     const NativeV2EngineOperation& readback);

// authority.grantRevision as a counter of at least 1.
NativeV2Result<std::int64_t> grantRevision(const Json& wire);

// The start line of the attempt ("apply_started" or "readback_started") with its start time.
Json startLine(const DoATaskWorkspaceNativeCommand& command, std::string_view type, const std::string& startedAt);

// The apply start line. The engine's start time is written again in the timestamp form; a text
// that does not parse is replaced by the current time.
NativeV2Result<void> emitStart(StandardStreams& streams, const Clock& clock,
                               const DoATaskWorkspaceNativeCommand& command, const std::string& startedAt);
NativeV2Result<void> emitReadbackStart(StandardStreams& streams, const Clock& clock,
                                       const DoATaskWorkspaceNativeCommand& command);

// The engine's receipt for an attempt whose recovery is required: nothing applied or reverted,
// state "unavailable", reconciliation required, status "uncertain", both times the current time.
DoATaskWorkspaceNativeReceipt recoveryRequiredReceipt(const DoATaskWorkspaceNativeCommand& command, const Clock& clock);

}  // namespace DoATaskWorkspaceNativeV2Session

}  // namespace zorvat::workspace
