#pragma once
// The jobs of one pass over a tree (a scan, a copy) on the worker pool, each reading through a
// buffer of its own.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "workspace/file_verification.h"
#include "workspace/hash_workers.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// At most twice the thread count of jobs are in flight, which bounds the open files and the read
// buffers: a job reads through a buffer that a finished job gave back, or a new one. What the owner
// shares with its jobs is kept under the jobs' one lock: touched only inside `reserve`, the
// `record` step of `run`, `isReady` and `waitUntil`, which every job's end wakes. Waits for every
// job before it goes.
class FileJobs {
 public:
  explicit FileJobs(const HashWorkers& workers) : workers_(workers) {}
  FileJobs(const FileJobs&) = delete;
  FileJobs& operator=(const FileJobs&) = delete;
  ~FileJobs() { waitForAll(); }

  // Waits for room, then asks `admit`; when it says yes the room is taken for the one job `run`
  // queues next.
  template <typename Admit>
  bool reserve(Admit admit) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return inFlight_ < 2 * workers_.threads; });
    if (!admit()) return false;
    ++inFlight_;
    return true;
  }

  // Queues the job whose room `reserve` took: `job` runs on the pool with a read buffer, then
  // `record`, as the job gives back its buffer and its room.
  template <typename Job, typename Record>
  void run(Job job, Record record) {
    workers_.pool->submit([this, job = std::move(job), record = std::move(record)]() mutable {
      auto buffer = takeBuffer();
      job(*buffer);
      std::lock_guard lock(mutex_);
      record();
      buffers_.push_back(std::move(buffer));
      --inFlight_;
      done_.notify_all();
    });
  }

  template <typename Ready>
  bool isReady(Ready ready) {
    std::lock_guard lock(mutex_);
    return ready();
  }
  template <typename Ready>
  void waitUntil(Ready ready) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, ready);
  }
  void waitForAll() {
    waitUntil([this] { return inFlight_ == 0; });
  }

 private:
  std::unique_ptr<FileReadBuffer> takeBuffer() {
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return std::make_unique<FileReadBuffer>();
    auto buffer = std::move(buffers_.back());
    buffers_.pop_back();
    return buffer;
  }

  const HashWorkers& workers_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t inFlight_ = 0;
  std::vector<std::unique_ptr<FileReadBuffer>> buffers_;
};

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
