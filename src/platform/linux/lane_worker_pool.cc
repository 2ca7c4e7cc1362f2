#include "platform/linux/lane_worker_pool.h"

#include <utility>

namespace zorvat {

LaneWorkerPool::~LaneWorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Lane& lane : lanes_) lane.jobs.clear();
  }
  for (Lane& lane : lanes_) lane.ready.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void LaneWorkerPool::submitAs(Kind kind, Job job) {
  const auto index = static_cast<std::size_t>(kind);
  Lane& lane = lanes_[index < lanes_.size() ? index : 0];
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    lane.jobs.push_back(std::move(job));
    // Every idle thread will take one queued job; a job beyond them gets a thread of its own.
    if (lane.jobs.size() > lane.idle && lane.threads < kMaxThreadsPerKind) {
      ++lane.threads;
      ++lane.idle;
      threads_.emplace_back([this, &lane] { work(lane); });
    }
  }
  lane.ready.notify_one();
}

void LaneWorkerPool::work(Lane& lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    lane.ready.wait(lock, [&] { return stopping_ || !lane.jobs.empty(); });
    if (stopping_) return;
    Job job = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    --lane.idle;
    lock.unlock();
    job();
    // What the job holds is let go of outside the lock.
    job = nullptr;
    lock.lock();
    ++lane.idle;
  }
}

}  // namespace zorvat
