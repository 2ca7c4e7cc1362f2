#pragma once
// The exclusive hold one apply, recovery or read-back keeps on a workspace for its whole run: an
// advisory lock (flock) on the open folder of the workspace root. Two runs on one workspace, from
// the same stage or from two, never interleave; whichever comes second is refused at once and
// touches nothing. The lock belongs to the open folder, so it goes with the process that holds
// it, also when that process is killed.
//
// The same kind of lock guards a stage: an apply, recovery or read-back holds it shared while it
// reads the stage, and clean-stage takes it exclusive before it moves or empties anything, so a
// stage is never emptied under a run that still relies on it (nor read while it is emptied).
//
//   auto lock = WorkspaceLock::take(fs, source.descriptor);
//   if (!lock) return Failure(lock.error());   // EWOULDBLOCK: another run holds the workspace
//   auto reading = WorkspaceLock::takeShared(fs, stage.descriptor);

#include <utility>

#include "platform/file_system.h"
#include "workspace/engine_error.h"
#include "workspace/root.h"

namespace zorvat::workspace {

class WorkspaceLock {
 public:
  WorkspaceLock() = default;
  WorkspaceLock(WorkspaceLock&& other) noexcept
      : fs_(std::exchange(other.fs_, nullptr)), held_(std::move(other.held_)) {}
  WorkspaceLock& operator=(WorkspaceLock&& other) noexcept {
    if (this != &other) {
      release();
      fs_ = std::exchange(other.fs_, nullptr);
      held_ = std::move(other.held_);
    }
    return *this;
  }
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;
  ~WorkspaceLock() { release(); }

  // Locks the folder behind `rootDescriptor`, opened afresh, without waiting. A workspace another run holds
  // answers the POSIX error EWOULDBLOCK.
  static WorkspaceResult<WorkspaceLock> take(FileSystem& fs, int rootDescriptor);
  // The same, shared with other shared holders; EWOULDBLOCK while someone holds it exclusively.
  static WorkspaceResult<WorkspaceLock> takeShared(FileSystem& fs, int rootDescriptor);

  static bool isHeldElsewhere(const EngineFailure& failure);

 private:
  // Unlocks before the descriptor goes: the folder may stay open elsewhere in this process (an
  // inherited descriptor shares it), and the lock would outlive the run.
  void release();
  static WorkspaceResult<WorkspaceLock> takeWith(FileSystem& fs, int rootDescriptor, int operation);

  FileSystem* fs_ = nullptr;
  OwnedDescriptor held_;
};

}  // namespace zorvat::workspace
