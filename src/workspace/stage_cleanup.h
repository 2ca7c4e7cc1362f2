#pragma once
// Emptying a private stage. The stage is first taken out of its place (renamed, inside its parent,
// to a fresh tombstone name), then everything in it is deleted depth first. Nothing is deleted
// under the name it was found at: each entry is renamed to a fresh name, proven to be the object
// that was looked at, and only then removed, with its folder synced after every removal. The
// empty tombstone folder stays for the host, named in the receipt with a digest of its identity.
//
//   auto receipt = DoATaskWorkspaceApplyBroker::removePrivateStage(fs, 3, 4, "do-a-task-1234");

#include <string>

#include "platform/file_system.h"
#include "workspace/engine_error.h"
#include "workspace/output_records.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// Works on duplicates of the two inherited folder descriptors and closes them. Failures: the
// "path" refusal for a leaf or a name inside the stage that is not portable; `invalidBoundary`
// for a leaf without the stage prefix, roots or entries that are not what they must be, two names
// that differ only in case, a stage that changed identity or is not empty at the end;
// `applyFailed` for a rename, listing, open, removal or sync that fails; the POSIX error
// EWOULDBLOCK, with nothing touched, while an apply, recovery or read-back holds the stage.
WorkspaceResult<DoATaskWorkspaceNativeStageCleanupReceipt> removePrivateStage(FileSystem& fs,
                                                                              int inheritedParentDescriptor,
                                                                              int inheritedStageDescriptor,
                                                                              const std::string& stageLeaf);

// The tombstone's identity digest: SHA-256 (lowercase hex) of "device:inode:leaf", the numbers in
// unsigned decimal.
std::string tombstoneIdentitySha256(std::uint64_t device, std::uint64_t inode, const std::string& tombstoneLeaf);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
