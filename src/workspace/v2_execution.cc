/*
 * Drives one apply or read-back from its start line to its signed receipt. The wire's kind picks
 * the operation, which execute receives as a callable and executeLaunched binds to the engine with
 * the session's held descriptors. An apply writes its start line from a hook inside the engine,
 * while other kinds write it before the engine is entered. The engine's receipt, or one made here
 * when recovery is required, is then signed and written last, so a start line without a receipt
 * leaves the outcome unreported.
 */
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

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

// The pointer is null when the variant holds the session's own refusal, so a bad grant revision is
// never answered with a recovery receipt.
bool isRecoveryRequired(const NativeV2ExecutionFailure& failure) {
  const auto* engine = std::get_if<EngineFailure>(&failure);
  return engine != nullptr && engine->is(DoATaskWorkspaceApplyBrokerError::recoveryRequired);
}

std::string currentTimestamp(const Clock& clock) { return formatTimestamp(clock.wallMillis()); }

// Wraps the engine's failure in the variant so that execute can tell it from a session refusal;
// taken by value so the receipt can be moved out.
NativeV2EngineResult engineResult(WorkspaceResult<DoATaskWorkspaceNativeReceipt> result) {
  if (!result) return Failure(NativeV2ExecutionFailure(result.error()));
  return std::move(*result);
}

// The session's held roots and its hashing pool, as both engine runs take them.
DoATaskWorkspaceApplyBroker::ApplyOptions heldRootOptions(const NativeV2Execution& execution) {
  return {.sourceDescriptor = execution.source.descriptor,
          .stageDescriptor = execution.staging.descriptor,
          .stagingParentDescriptor = execution.stagingParent.descriptor,
          .workers = execution.process.hashing};
}

NativeV2EngineResult applyThroughEngine(const NativeV2Execution& execution) {
  // Read before the engine is called, so a bad revision ends the run with no start line and no
  // change.
  const auto revision = grantRevision(execution.wire);
  if (!revision) return Failure(NativeV2ExecutionFailure(revision.error()));
  ModeProcess& process = execution.process;
  // The start line goes out from inside the engine, at its first change; a line that cannot be
  // written refuses that change, and the engine takes back what its start created.
  BeginHook onBegin = [&](const std::string& startedAt) -> WorkspaceResult<void> {
    if (!emitStart(process.streams, process.clock, execution.command, startedAt)) {
      // The hook can only return an engine failure, so whatever stopped the line is reported to
      // the engine as EIO.
      return Failure(PosixFailure{EIO});
    }
    return {};
  };
  DoATaskWorkspaceApplyBroker::ApplyOptions options = heldRootOptions(execution);
  options.workspaceGrantRevision = *revision;
  options.retainJournalAfterTerminal = true;
  // The hook holds references to this function's locals and parameters, so it must not be called
  // after this function returns.
  return engineResult(DoATaskWorkspaceApplyBroker::apply(process.fileSystem, process.clock, execution.command,
                                                         std::move(onBegin), options));
}

NativeV2EngineResult readbackThroughEngine(const NativeV2Execution& execution) {
  ModeProcess& process = execution.process;
  return engineResult(DoATaskWorkspaceApplyBroker::readback(process.fileSystem, process.clock, execution.command,
                                                            heldRootOptions(execution)));
}

}  // namespace

NativeV2Result<std::int64_t> grantRevision(const Json& wire) {
  const auto authority = object(wire, NativeV2Wire::Key::kAuthority);
  if (!authority) return Failure(kInvalid);
  const auto revision = counter(**authority, NativeV2Wire::Key::kGrantRevision);
  // A revision of 0 passes counter and is refused here; 1 is the smallest accepted.
  if (!revision || *revision < 1) return Failure(kInvalid);
  return *revision;
}

Json startLine(const DoATaskWorkspaceNativeCommand& command, std::string_view type, const std::string& startedAt) {
  // Both start lines share this shape and differ only in type. The order of assignment does not
  // matter, because emit sorts the keys.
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

NativeV2Result<void> emitStart(StandardStreams& streams, const Clock& clock,
                               const DoATaskWorkspaceNativeCommand& command, const std::string& startedAt) {
  const auto parsed = DoATaskWorkspaceApplyProtocol::parseDate(startedAt);
  const std::string text = parsed ? formatTimestamp(*parsed) : currentTimestamp(clock);
  return emit(streams, startLine(command, Wire::kApplyStartedType, text));
}

NativeV2Result<void> emitReadbackStart(StandardStreams& streams, const Clock& clock,
                                       const DoATaskWorkspaceNativeCommand& command) {
  return emit(streams, startLine(command, NativeV2Wire::kTypeReadbackStarted, currentTimestamp(clock)));
}

DoATaskWorkspaceNativeReceipt recoveryRequiredReceipt(const DoATaskWorkspaceNativeCommand& command,
                                                      const Clock& clock) {
  // Read once and used for both times, so the start and the completion cannot differ by a tick.
  const std::string now = currentTimestamp(clock);
  DoATaskWorkspaceNativeReceipt receipt = DoATaskWorkspaceApplyBroker::receiptBase(clock, command, now);
  receipt.completed_at = now;
  receipt.final_readback_state = Wire::kReadbackUnavailable;
  receipt.reconciliation_required = true;
  receipt.failure_reason = std::string(NativeV2Wire::kFailureRecoveryRequired);
  receipt.status = Wire::kReceiptStatusUncertain;
  return receipt;
}

std::int32_t execute(const NativeV2Execution& execution, const NativeV2EngineOperation& apply,
                     const NativeV2EngineOperation& readback) {
  constexpr std::int32_t refused = kExitRefused;
  ModeProcess& process = execution.process;
  const auto kind = string(execution.wire, NativeV2Wire::Key::kKind);
  if (!kind) return refused;
  // No list of kinds is checked here: whatever is not the apply kind takes the read-back path, so
  // the kind must have been validated before.
  const bool isApply = *kind == NativeV2Wire::kKindApply;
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
    // An apply whose start line could not be written also ends here if the engine hands back the
    // hook's failure.
    return refused;
  }

  // The engine has finished by now, so a refusal from here on does not undo its work; status 2
  // only says that no complete receipt was delivered.
  const auto receipt = buildReceipt(execution.receiptInputs, legacy, execution.key);
  if (!receipt) return refused;
  if (!emit(process.streams, *receipt)) return refused;
  return kExitWritten;
}

std::int32_t executeLaunched(const NativeV2Execution& execution) {
  // Both lambdas are built but only the selected one is called. They capture by reference, which
  // holds because execute calls them before it returns.
  return execute(
      execution, [&] { return applyThroughEngine(execution); }, [&] { return readbackThroughEngine(execution); });
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
