#include "workspace/v2_execution.h"

#include <cerrno>

#include "base/timestamp.h"
#include "workspace/apply_transaction.h"
#include "workspace/readback.h"
#include "workspace/snapshot_digest.h"
#include "workspace/v2_emit.h"
#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"
#include "workspace/wire.h"

namespace zorvat::DoATaskWorkspaceNativeV2Session {

namespace {

namespace V2 = DoATaskWorkspaceNativeV2Wire;
namespace Wire = DoATaskWorkspaceWire;

constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

bool isRecoveryRequired(const DoATaskWorkspaceNativeV2ExecutionFailure& failure) {
  const auto* engine = std::get_if<DoATaskWorkspaceFailure>(&failure);
  return engine != nullptr && engine->is(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
}

std::string currentTimestamp(const Clock& clock) { return formatTimestamp(clock.wallMillis()); }

DoATaskWorkspaceNativeV2EngineResult engineResult(WorkspaceResult<DoATaskWorkspaceNativeReceipt> result) {
  if (!result) return Failure(DoATaskWorkspaceNativeV2ExecutionFailure(result.error()));
  return std::move(*result);
}

DoATaskWorkspaceNativeV2EngineResult applyThroughEngine(const DoATaskWorkspaceNativeV2Execution& execution) {
  const auto revision = grantRevision(execution.wire);
  if (!revision) return Failure(DoATaskWorkspaceNativeV2ExecutionFailure(revision.error()));
  DoATaskWorkspaceModeProcess& process = execution.process;
  // The start line goes out from inside the engine, at its first change; a line that cannot be
  // written refuses that change, and the engine takes back what its start created.
  DoATaskWorkspaceBeginHook onBegin = [&](const std::string& startedAt) -> WorkspaceResult<void> {
    if (!emitStart(process.streams, process.clock, execution.command, startedAt)) {
      return Failure(DoATaskWorkspacePosixFailure{EIO});
    }
    return {};
  };
  return engineResult(DoATaskWorkspaceApplyBroker::apply(
      process.fileSystem, process.clock, execution.command, std::move(onBegin), execution.source.descriptor,
      execution.staging.descriptor, execution.stagingParent.descriptor, *revision,
      /*retainJournalAfterTerminal=*/true));
}

DoATaskWorkspaceNativeV2EngineResult readbackThroughEngine(const DoATaskWorkspaceNativeV2Execution& execution) {
  DoATaskWorkspaceModeProcess& process = execution.process;
  return engineResult(DoATaskWorkspaceApplyBroker::readback(process.fileSystem, process.clock, execution.command,
                                                            execution.source.descriptor, execution.staging.descriptor,
                                                            execution.stagingParent.descriptor));
}

}  // namespace

DoATaskWorkspaceNativeV2Result<std::int64_t> grantRevision(const Json& wire) {
  const auto authority = object(wire, V2::Key::kAuthority);
  if (!authority) return Failure(kInvalid);
  const auto revision = counter(**authority, V2::Key::kGrantRevision);
  if (!revision || *revision < 1) return Failure(kInvalid);
  return *revision;
}

Json startLine(const DoATaskWorkspaceNativeCommand& command, std::string_view type, const std::string& startedAt) {
  Json line = Json::object();
  line[Wire::Key::kWireVersion] = Wire::kNativeWireVersion;
  line[Wire::Key::kType] = type;
  line[Wire::Key::kVersion] = Wire::kNativeApplyVersion;
  line[Wire::Key::kApplyAttemptId] = command.authority.apply_attempt_id;
  line[Wire::Key::kStagingId] = command.authority.staging_id;
  line[Wire::Key::kChangeSetId] = command.authority.change_set_id;
  line[Wire::Key::kExecutionId] = command.authority.execution_id;
  line[Wire::Key::kLocalNonceSha256] = command.claim.local_nonce_sha256;
  line[Wire::Key::kStartedAt] = startedAt;
  return line;
}

DoATaskWorkspaceNativeV2Result<void> emitStart(StandardStreams& streams, const Clock& clock,
                                              const DoATaskWorkspaceNativeCommand& command,
                                              const std::string& startedAt) {
  const auto parsed = DoATaskWorkspaceApplyProtocol::parseDate(startedAt);
  const std::string text = parsed ? formatTimestamp(*parsed) : currentTimestamp(clock);
  return emit(streams, startLine(command, Wire::kApplyStartedType, text));
}

DoATaskWorkspaceNativeV2Result<void> emitReadbackStart(StandardStreams& streams, const Clock& clock,
                                                      const DoATaskWorkspaceNativeCommand& command) {
  return emit(streams, startLine(command, V2::kTypeReadbackStarted, currentTimestamp(clock)));
}

DoATaskWorkspaceNativeReceipt recoveryRequiredReceipt(const DoATaskWorkspaceNativeCommand& command,
                                                      const Clock& clock) {
  const std::string now = currentTimestamp(clock);
  DoATaskWorkspaceNativeReceipt receipt;
  receipt.version = Wire::kLocalWorkspaceStagingVersion;
  receipt.apply_attempt_id = command.authority.apply_attempt_id;
  receipt.staging_id = command.authority.staging_id;
  receipt.change_set_id = command.authority.change_set_id;
  receipt.execution_id = command.authority.execution_id;
  receipt.source_root_handle_sha256 = command.authority.source_root_handle_sha256;
  receipt.change_count = command.authority.change_count;
  receipt.applied_change_count = 0;
  receipt.reverted_change_count = 0;
  receipt.final_readback_state = Wire::kReadbackUnavailable;
  receipt.reconciliation_required = true;
  receipt.failure_reason = std::string(V2::kFailureRecoveryRequired);
  receipt.status = Wire::kReceiptStatusUncertain;
  receipt.started_at = now;
  receipt.completed_at = now;
  return receipt;
}

std::int32_t execute(const DoATaskWorkspaceNativeV2Execution& execution,
                     const DoATaskWorkspaceNativeV2EngineOperation& apply,
                     const DoATaskWorkspaceNativeV2EngineOperation& readback) {
  constexpr std::int32_t refused = kDoATaskWorkspaceExitRefused;
  DoATaskWorkspaceModeProcess& process = execution.process;
  const auto kind = string(execution.wire, V2::Key::kind);
  if (!kind) return refused;
  const bool isApply = *kind == V2::kindApply;
  // A read-back announces itself before the engine opens the journal, so the host sees the line
  // even when the read-back then fails.
  if (!isApply && !emitReadbackStart(process.streams, process.clock, execution.command)) return refused;

  auto outcome = isApply ? apply() : readback();
  DoATaskWorkspaceNativeReceipt legacy;
  if (outcome) {
    legacy = std::move(*outcome);
  } else if (isRecoveryRequired(outcome.error())) {
    legacy = recoveryRequiredReceipt(execution.command, process.clock);
  } else {
    return refused;
  }

  const auto receipt = buildReceipt(execution.receiptInputs, legacy, execution.signer);
  if (!receipt) return refused;
  if (!emit(process.streams, *receipt)) return refused;
  return kDoATaskWorkspaceExitWritten;
}

std::int32_t executeLaunched(const DoATaskWorkspaceNativeV2Execution& execution) {
  return execute(
      execution, [&] { return applyThroughEngine(execution); }, [&] { return readbackThroughEngine(execution); });
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
