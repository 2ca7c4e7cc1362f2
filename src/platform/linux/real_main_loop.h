#pragma once
// The production main loop: one thread blocks in poll() on an eventfd (woken by post() and
// terminate() from any thread) and, once signals are watched, a signalfd; timers live in a
// min-heap ordered by due time, ties broken by creation order.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/main_loop.h"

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
  struct Timer {
    std::shared_ptr<Task> task;  // shared so a repeating timer is not copied per firing
    std::int64_t intervalNanos = 0;  // 0 for a one-shot timer
  };
  struct Due {
    std::int64_t dueNanos;
    std::uint64_t sequence;
    TimerId id;
  };
  static bool later(const Due& a, const Due& b);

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
  std::vector<Due> heap_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  std::uint64_t nextSequence_ = 0;
  bool terminated_ = false;
  int status_ = 0;
};

}  // namespace zorvat
