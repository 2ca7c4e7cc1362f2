#include "workspace/held_inherited_root.h"

namespace zorvat::DoATaskWorkspaceApplyBroker {

WorkspaceResult<DoATaskWorkspaceHeldInheritedRoot> holdInheritedRoot(FileSystem& fs, int descriptor,
                                                                     bool privateModeRequired) {
  auto root = resolveInheritedRoot(fs, descriptor, privateModeRequired);
  if (!root) return Failure(root.error());
  return DoATaskWorkspaceHeldInheritedRoot{*root, OwnedDescriptor(fs, root->descriptor)};
}

}  // namespace zorvat::DoATaskWorkspaceApplyBroker
