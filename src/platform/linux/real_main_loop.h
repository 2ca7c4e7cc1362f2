#pragma once
// The production main loop: one thread blocks in poll() on an eventfd (woken by post() and
// terminate() from any thread); timers live in a min-heap ordered by due time, ties broken by
// creation order. Signals are taken elsewhere (signal_thread.h), so that a task that is held up
// never holds back the process's end.

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/main_loop.h"
#include "platform/timer_queue.h"

namespace zorvat {

class RealMainLoop final : public MainLoop {
 public:
  explicit RealMainLoop(const Clock& clock);
  ~RealMainLoop() override;
  RealMainLoop(const RealMainLoop&) = delete;
  RealMainLoop& operator=(const RealMainLoop&) = delete;

  void post(Task task) override;
  TimerId after(std::int64_t delayMillis, Task task) override;
  TimerId every(std::int64_t intervalMillis, Task task) override;
  void cancel(TimerId id) override;
  // Returns at once when terminate() was already called.
  int run() override;
  void terminate(int status = 0) override;
  const Clock& clock() const override { return clock_; }

 private:
  TimerId schedule(std::int64_t delayMillis, std::int64_t intervalMillis, Task task);
  void wake();
  bool runPostedTasks();
  bool runDueTimers();
  int pollTimeoutMillis();
  void waitForWork();
  bool isTerminated();

  const Clock& clock_;
  int wakeFd_ = -1;

  std::mutex mutex_;
  std::deque<Task> posted_;
  // A repeating timer that fell behind skips the missed firings instead of bursting.
  TimerQueue timers_{TimerQueue::Rearm::kSkipMissed};
  bool terminated_ = false;
  int status_ = 0;
};

}  // namespace zorvat
