#include "workspace/workspace_lock.h"

#include <errno.h>
#include <sys/file.h>

namespace zorvat::workspace {

WorkspaceResult<WorkspaceLock> WorkspaceLock::take(FileSystem& fs, int rootDescriptor) {
  // A descriptor of its own on the same open folder, so the lock does not depend on how long the
  // caller keeps its root.
  auto own = fs.duplicate(rootDescriptor);
  if (!own) return Failure(PosixFailure{own.error().code});
  WorkspaceLock lock;
  lock.fs_ = &fs;
  lock.held_ = OwnedDescriptor(fs, *own);
  if (auto locked = fs.flock(*own, LOCK_EX | LOCK_NB); !locked) {
    lock.fs_ = nullptr;
    const int code = locked.error().code;
    return Failure(PosixFailure{code == EAGAIN ? EWOULDBLOCK : code});
  }
  return lock;
}

bool WorkspaceLock::isHeldElsewhere(const EngineFailure& failure) { return failure.posixCode() == EWOULDBLOCK; }

void WorkspaceLock::release() {
  if (fs_ != nullptr && held_) (void)fs_->flock(held_.get(), LOCK_UN);
  fs_ = nullptr;
  held_.reset();
}

}  // namespace zorvat::workspace
