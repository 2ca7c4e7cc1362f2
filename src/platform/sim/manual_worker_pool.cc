/*
 * Holds submitted jobs in a mutex-guarded queue until a caller drains it in order, on its own
 * thread or on a new one.
 */
#include "platform/sim/manual_worker_pool.h"

#include <thread>
#include <utility>

namespace zorvat {

void ManualWorkerPool::submit(Job job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

std::size_t ManualWorkerPool::runPending() {
  std::size_t ran = 0;
  for (;;) {
    Job job;
    {
      // The lock ends before the job runs, so a job may itself call submit or pendingCount without
      // deadlock.
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    ++ran;
  }
}

std::size_t ManualWorkerPool::runPendingOnThread() {
  std::size_t ran = 0;
  std::thread worker([this, &ran] { ran = runPending(); });
  worker.join();
  return ran;
}

std::thread ManualWorkerPool::runPendingInBackground() {
  return std::thread([this] { runPending(); });
}

std::size_t ManualWorkerPool::pendingCount() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace zorvat
