#pragma once
// The production main loop: one thread blocks in poll() on an eventfd (woken by post() and
// terminate() from any thread) and, once signals are watched, a signalfd; timers live in a
// min-heap ordered by due time, ties broken by creation order.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>

#include "platform/main_loop.h"
#include "platform/timer_queue.h"

namespace zorvat {

class RealMainLoop final : public MainLoop {
 public:
  using SignalHandler = std::function<void(int signalNumber)>;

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

  // Blocks the signals in the calling thread and delivers them to the handler on the loop thread
  // while run() runs. Call it before any other thread starts: threads inherit the mask, so no
  // thread ever takes the signal's default action.
  void watchSignals(std::initializer_list<int> signalNumbers, SignalHandler handler);

 private:
  TimerId schedule(std::int64_t delayMillis, std::int64_t intervalMillis, Task task);
  void wake();
  bool runPostedTasks();
  bool runDueTimers();
  int pollTimeoutMillis();
  void waitForWork();
  void drainSignals();
  bool isTerminated();

  const Clock& clock_;
  int wakeFd_ = -1;
  int signalFd_ = -1;
  std::map<int, SignalHandler> signalHandlers_;  // loop thread only, after watchSignals

  std::mutex mutex_;
  std::deque<Task> posted_;
  // A repeating timer that fell behind skips the missed firings instead of bursting.
  TimerQueue timers_{TimerQueue::Rearm::kSkipMissed};
  bool terminated_ = false;
  int status_ = 0;
};

}  // namespace zorvat
