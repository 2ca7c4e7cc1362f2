#pragma once
// A folder inherited on a descriptor, held as a root for the length of one operation: the duplicate
// that resolveInheritedRoot made is closed when the holder goes out of scope, on every way out.
// The inherited descriptor itself is never closed.

#include "platform/file_system.h"
#include "workspace/engine_error.h"
#include "workspace/root.h"

namespace zorvat::workspace {

struct HeldInheritedRoot {
  DoATaskWorkspaceRoot root;
  OwnedDescriptor hold;
};

namespace DoATaskWorkspaceApplyBroker {

// resolveInheritedRoot, with the duplicate owned by the result.
WorkspaceResult<HeldInheritedRoot> holdInheritedRoot(FileSystem& fs, int descriptor, bool privateModeRequired);

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
