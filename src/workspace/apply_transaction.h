#pragma once
// The apply transaction: carries one validated command into the workspace, one file at a time,
// so that every step can be undone. Before any change it holds and proves the three roots (the
// workspace, the private stage and the stage's parent); every change passes the mutation gate
// (journalled first, the journal created at the first change); a failure after a change is rolled
// back at once; the end is proven by scanning. The answer is a receipt (applied, reverted,
// uncertain or conflict) or a failure; `recoveryRequired` means only recovery may touch the
// workspace next.
//
//   ApplyOptions options;
//   options.sourceDescriptor = 3;
//   options.stageDescriptor = 4;
//   options.stagingParentDescriptor = 5;
//   options.workspaceGrantRevision = revision;
//   auto receipt = DoATaskWorkspaceApplyBroker::apply(fs, clock, command, writeStartLine, options);

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "workspace/apply_options.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/hash_workers.h"
#include "workspace/mutation_clock.h"
#include "workspace/output_records.h"
#include "workspace/root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// `onBegin` is called once, with the start-time text, when the first change begins. Time is read
// from `clock`.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> apply(FileSystem& fs, const Clock& clock,
                                                     const DoATaskWorkspaceNativeCommand& command, BeginHook onBegin,
                                                     const ApplyOptions& options);

// When nothing was changed: a conflict receipt when exactly one of the two trees has left its
// manifest (the workspace its baseline, or the stage its staged set), else `originalError`.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> conflictReceiptIfProvable(
    FileSystem& fs, const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
    const DoATaskWorkspaceRoot& source, const DoATaskWorkspaceRoot& stage, const ManifestMap& baseline,
    const ManifestMap& staged, const std::string& startedAt, const EngineFailure& originalError,
    const HashWorkers& workers = {});

// A receipt that carries the command's authority fields, `startedAt`, and now as its completion time;
// the outcome fields are the caller's to fill.
DoATaskWorkspaceNativeReceipt receiptBase(const Clock& clock, const DoATaskWorkspaceNativeCommand& command,
                                          const std::string& startedAt);

// The receipt's `final_readback_state` for a workspace scanned after a rollback (none: the scan
// failed).
std::string_view readbackState(const std::optional<ManifestMap>& source, const ManifestMap& baseline,
                               const ManifestMap& staged);

// The receipt's `failure_reason` for the failure that ended an attempt.
std::string failureReason(const EngineFailure& error);

// The command's manifest keyed by portable path.
ManifestMap manifestMap(const std::vector<DoATaskWorkspaceNativeManifestEntry>& manifest);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
