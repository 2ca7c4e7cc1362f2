#pragma once
// A worker pool for tests: jobs wait until the test runs them, on its own thread or on a fresh
// one (so a thread sanitizer sees the hand-over a real pool makes).

#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/worker_pool.h"

namespace zorvat {

class ManualWorkerPool final : public WorkerPool {
 public:
  void submit(Job job) override;
  // Runs every job queued (and queued meanwhile) on the calling thread; answers how many ran.
  std::size_t runPending();
  // The same on one new thread, joined before returning.
  std::size_t runPendingOnThread();
  // The same on one new thread that keeps running while the test goes on (a job may wait for
  // virtual time the test has yet to pass); the caller joins it.
  std::thread runPendingInBackground();
  std::size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Job> jobs_;
};

}  // namespace zorvat
