#pragma once
// Read-back: what became of an apply attempt whose journal was retained, answered from the journal
// and from scans of the roots without changing anything. It undoes, deletes and writes nothing
// and leaves the journal in place, so two read-backs in a row agree except for `completed_at`.
// The applied state is reported only once every backup of a replaced or deleted file is gone and
// recorded as cleaned.
//
//   auto receipt = DoATaskWorkspaceApplyBroker::readback(fs, clock, command, sourceFd, stageFd, parentFd);

#include "platform/clock.h"
#include "platform/file_system.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/hash_workers.h"
#include "workspace/journal_operation.h"
#include "workspace/output_records.h"
#include "workspace/recovery.h"
#include "workspace/root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// The three descriptors are the caller's: they are duplicated, never closed here. Answers the
// receipt of the state applied or reverted, or fails; `recoveryRequired` whenever the folders and
// the journal prove neither state. `completed_at` is read from `clock`. The scans hash on `workers`.
WorkspaceResult<DoATaskWorkspaceNativeReceipt> readback(FileSystem& fs, const Clock& clock,
                                                        const DoATaskWorkspaceNativeCommand& command,
                                                        int sourceDescriptor, int stageDescriptor,
                                                        int stagingParentDescriptor, const HashWorkers& workers = {});

// True when at least one backup of a modified or deleted file is still present and proven to be
// the recorded object with its old content; false when every such backup is gone and recorded as
// cleaned. A backup gone but not recorded as cleaned is `recoveryRequired`.
WorkspaceResult<bool> validateRecoveryBackupIdentities(FileSystem& fs, const JournalOperations& operations,
                                                       const DoATaskWorkspaceRoot& source);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
