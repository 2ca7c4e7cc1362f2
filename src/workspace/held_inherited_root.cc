/*
 * Turns an inherited descriptor into a root and gives the descriptor stored in that root an owner
 * that travels with it.
 */
#include "workspace/held_inherited_root.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

WorkspaceResult<HeldInheritedRoot> holdInheritedRoot(FileSystem& fs, int descriptor, bool privateModeRequired) {
  auto root = resolveInheritedRoot(fs, descriptor, privateModeRequired);
  if (!root) return Failure(root.error());
  return HeldInheritedRoot{*root, OwnedDescriptor(fs, root->descriptor)};
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
