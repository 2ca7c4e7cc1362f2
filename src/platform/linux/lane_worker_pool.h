#pragma once
// The overlay's worker pool: each kind of job has threads of its own, and a job never waits while
// fewer than kMaxThreadsPerKind threads of its kind are busy: a thread is started for it. So a
// capture never queues behind a capture of another kind, and behind ones of its own kind only when
// that many are stuck in the system at once; captures whose time is up run out beside the new one.
// Threads start on demand (so they inherit the signal mask the entry set up before) and stay for
// later jobs.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"

namespace zorvat {

class LaneWorkerPool final : public WorkerPool {
 public:
  static constexpr std::size_t kMaxThreadsPerKind = 4;

  LaneWorkerPool() = default;
  LaneWorkerPool(const LaneWorkerPool&) = delete;
  LaneWorkerPool& operator=(const LaneWorkerPool&) = delete;
  // Lets the threads finish what they run and joins them; queued jobs are dropped.
  ~LaneWorkerPool() override;

  void submit(Job job) override { submitAs(Kind::general, std::move(job)); }
  void submitAs(Kind kind, Job job) override;

 private:
  struct Lane {
    std::deque<Job> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;  // threads of the lane not running a job (started ones included)
    std::condition_variable ready;
  };

  void work(Lane& lane);

  std::mutex mutex_;
  std::array<Lane, kKindCount> lanes_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace zorvat
