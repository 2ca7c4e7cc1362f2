#pragma once
// Read-back: what became of an apply attempt whose journal was retained, answered from the journal
// and from scans of the roots without changing anything. It undoes, deletes and writes nothing
// and leaves the journal in place, so two read-backs in a row agree except for `completed_at`.
// The applied state is reported only once every backup of a replaced or deleted file is gone and
// recorded as cleaned.
//
//   ApplyOptions options;
//   options.sourceDescriptor = sourceFd;
//   options.stageDescriptor = stageFd;
//   options.stagingParentDescriptor = parentFd;
//   auto receipt = DoATaskWorkspaceApplyBroker::readback(fs, clock, command, options);

#include "platform/clock.h"
#include "platform/file_system.h"
#include "workspace/apply_options.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/journal_operation.h"
#include "workspace/output_records.h"
#include "workspace/recovery.h"
#include "workspace/root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// Opens the roots through the descriptors of `options` and answers the receipt of the state applied
// or reverted, or fails; `recoveryRequired` whenever the folders and the journal prove neither
// state. `completed_at` is read from `clock`.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> readback(FileSystem& fs, const Clock& clock,
                                                        const DoATaskWorkspaceNativeCommand& command,
                                                        const ApplyOptions& options);

// True when at least one backup of a modified or deleted file is still present and proven to be
// the recorded object with its old content; false when every such backup is gone and recorded as
// cleaned. A backup gone but not recorded as cleaned is `recoveryRequired`.
WorkspaceResult<bool> validateRecoveryBackupIdentities(FileSystem& fs, const JournalOperations& operations,
                                                       const DoATaskWorkspaceRoot& source);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
