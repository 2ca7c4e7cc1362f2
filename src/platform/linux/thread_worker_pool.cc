/*
 * Runs submitted jobs on a fixed set of threads that share one queue, with the mutex guarding the
 * queue and the stop flag.
 */
#include "platform/linux/thread_worker_pool.h"

#include <utility>

namespace zorvat {

ThreadWorkerPool::~ThreadWorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadWorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (threads_.empty()) {
      for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
}

void ThreadWorkerPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released, so other workers can take jobs meanwhile and a job may itself
    // call submit.
    job();
  }
}

}  // namespace zorvat
