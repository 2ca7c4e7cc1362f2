#pragma once
// The production worker pool: a few threads started on the first job (so they inherit the signal
// mask the entry set up before), taking jobs from one queue. They are never joined: the process
// ends with _exit.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"

namespace zorvat {

class ThreadWorkerPool final : public WorkerPool {
 public:
  explicit ThreadWorkerPool(std::size_t threads = 2) : threadCount_(threads == 0 ? 1 : threads) {}
  ThreadWorkerPool(const ThreadWorkerPool&) = delete;
  ThreadWorkerPool& operator=(const ThreadWorkerPool&) = delete;
  // Lets the threads finish what they run and joins them; queued jobs are dropped.
  ~ThreadWorkerPool() override;

  void submit(Job job) override;

 private:
  void work();

  const std::size_t threadCount_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace zorvat
