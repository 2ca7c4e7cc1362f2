#pragma once
// Runs a piece of the engine in a forked child, as a second process would, stopped at a chosen
// file-system call until the parent lets it go on:
//
//   Rendezvous atRename;
//   const pid_t child = forkStoppingAt(FsCallMatch::operation(FsOp::renameAt, 1), StopSide::before, atRename,
//                                      [&](FileSystem& fs) { return apply(fs) ? 0 : 1; });
//   ASSERT_TRUE(atRename.waitForArrival());
//   ... the parent acts while the child waits ...
//   atRename.letGo();
//   EXPECT_EQ(exitStatusOf(child), 0);

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/linux/posix_file_system.h"
#include "support/fault_file_system.h"

namespace zorvat::testsupport {

// A forked child's way to stop at a point until the parent lets it go on.
class Rendezvous {
 public:
  Rendezvous() {
    if (::pipe(arrived_) != 0 || ::pipe(go_) != 0) std::abort();
  }
  ~Rendezvous() {
    for (int fd : {arrived_[0], arrived_[1], go_[0], go_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Rendezvous(const Rendezvous&) = delete;
  Rendezvous& operator=(const Rendezvous&) = delete;

  // In the child.
  void arriveAndWait() const {
    char byte = 1;
    (void)!::write(arrived_[1], &byte, 1);
    (void)!::read(go_[0], &byte, 1);
  }
  // In the parent, once the child is forked: a child that dies before arriving ends the wait, and
  // one still waiting goes on when the parent's side closes.
  void keepParentSide() {
    ::close(arrived_[1]);
    ::close(go_[0]);
    arrived_[1] = go_[0] = -1;
  }
  bool waitForArrival() const {
    char byte = 0;
    return ::read(arrived_[0], &byte, 1) == 1;
  }
  void letGo() const {
    char byte = 1;
    (void)!::write(go_[1], &byte, 1);
  }

 private:
  int arrived_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

enum class StopSide { before, after };

// Forks a child that runs `body` on a fault-injecting file system which stops at `match` (before
// or after the call is made) until let go; the child exits with what `body` returns.
inline pid_t forkStoppingAt(FsCallMatch match, StopSide side, Rendezvous& rendezvous,
                            const std::function<int(FaultFileSystem&)>& body) {
  const pid_t child = ::fork();
  if (child != 0) {
    rendezvous.keepParentSide();
    return child;
  }
  FaultFileSystem fs(posixFileSystem());
  if (side == StopSide::after) {
    fs.after(std::move(match), [&] { rendezvous.arriveAndWait(); });
  } else {
    fs.before(std::move(match), [&] { rendezvous.arriveAndWait(); });
  }
  ::_exit(body(fs));
}

// The child's exit status, or -1 when it did not exit by itself (killed by a signal).
inline int exitStatusOf(pid_t child) {
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Kills a stopped child for good, as a crash or a kill -9 would, and reaps it.
inline void killChild(pid_t child) {
  ::kill(child, SIGKILL);
  (void)exitStatusOf(child);
}

}  // namespace zorvat::testsupport
