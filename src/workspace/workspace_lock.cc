#include "workspace/workspace_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace zorvat::workspace {

WorkspaceResult<WorkspaceLock> WorkspaceLock::take(FileSystem& fs, int rootDescriptor) {
  return takeWith(fs, rootDescriptor, LOCK_EX);
}

WorkspaceResult<WorkspaceLock> WorkspaceLock::takeShared(FileSystem& fs, int rootDescriptor) {
  return takeWith(fs, rootDescriptor, LOCK_SH);
}

WorkspaceResult<WorkspaceLock> WorkspaceLock::takeWith(FileSystem& fs, int rootDescriptor, int operation) {
  // The folder opened afresh: a lock belongs to an open folder, and a duplicate would share it with
  // every process the caller's descriptor was handed to (two runs given one inherited descriptor
  // would both hold it). Nor does the lock depend on how long the caller keeps its root.
  auto own = fs.openAt(rootDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (!own) return Failure(PosixFailure{own.error().code});
  WorkspaceLock lock;
  lock.fs_ = &fs;
  lock.held_ = OwnedDescriptor(fs, *own);
  if (auto locked = fs.flock(*own, operation | LOCK_NB); !locked) {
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
