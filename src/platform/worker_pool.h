#pragma once
// Work that runs off the main thread (screen capture, encoding). A job must not touch main-thread
// state; it posts its result back to the main loop.

#include <functional>
#include <utility>

namespace zorvat {

class WorkerPool {
 public:
  using Job = std::function<void()>;
  // What a job does. A pool that keeps the kinds apart never lets a job wait behind a job of another
  // kind: a screenshot stuck in the system never holds up a conversation capture.
  enum class Kind { general, screenshot, textRecognition, accessibilityRead };
  static constexpr int kKindCount = 4;

  virtual ~WorkerPool() = default;
  // Queues a job to run on some worker thread, in no promised order with other jobs. Thread-safe.
  virtual void submit(Job job) = 0;
  // The same for a job of a kind; a pool that does not keep kinds apart runs it like any other.
  virtual void submitAs(Kind kind, Job job) {
    (void)kind;
    submit(std::move(job));
  }
};

}  // namespace zorvat
