#pragma once
// The materialise operation: copies a workspace folder into an empty private stage and answers
// the workspace's manifest, sorted by path. It reads the workspace three times (scan, copy, scan
// again; the copy's one read is also its proof) and proves that the workspace did not change
// meanwhile and that the stage scans to the very same manifest. The copies are made and flushed on
// the scans' workers, each one flushed before the answer. It never deletes: after a failure the
// stage keeps what was created, partly written files included, and the host discards the stage.
//
//   auto entries = DoATaskWorkspaceApplyBroker::materialize(fs, 3, 4);

#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "workspace/apply_protocol.h"
#include "workspace/engine_error.h"
#include "workspace/hash_workers.h"
#include "workspace/root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// Works on duplicates of the two inherited folder descriptors and closes them; never closes the
// inherited ones. Failures: `invalidBoundary` (roots, a stage that is not empty, what a scan does
// not accept, a copied folder or file that is not what it must be), `sourceChanged` (the workspace
// changed, or the copy is not what was read), POSIX errors of creating, reading, writing, flushing.
WorkspaceResult<std::vector<DoATaskWorkspaceNativeManifestEntry>> materialize(FileSystem& fs,
                                                                              int inheritedSourceDescriptor,
                                                                              int inheritedStageDescriptor,
                                                                              const HashWorkers& workers = {});

// Copies one workspace file into a new stage file of mode 0700 or 0600, proving that the source
// still matches `expected` before, during and after the copy, and flushing the copy.
WorkspaceResult<void> copyMaterializedFile(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& source,
                                           const DoATaskWorkspaceRoot& stage,
                                           const DoATaskWorkspaceNativeManifestEntry& expected);

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
