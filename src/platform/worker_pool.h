#pragma once
// Work that runs off the main thread (screen capture, encoding). A job must not touch main-thread
// state; it posts its result back to the main loop.

#include <functional>

namespace zorvat {

class WorkerPool {
 public:
  using Job = std::function<void()>;
  virtual ~WorkerPool() = default;
  // Queues a job to run on some worker thread, in no promised order with other jobs. Thread-safe.
  virtual void submit(Job job) = 0;
};

}  // namespace zorvat
