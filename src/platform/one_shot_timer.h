#pragma once
// A one-shot timer that belongs to the object holding it. Arming again or cancelling means the task
// armed before never runs, and the timer cancels itself when destroyed, so a task never reaches an
// owner that is gone. Main thread only, like the loop's timers.

#include <cstdint>

#include "platform/main_loop.h"

namespace zorvat {

class OneShotTimer {
 public:
  explicit OneShotTimer(MainLoop& loop) : loop_(loop) {}
  ~OneShotTimer() { cancel(); }
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Runs the task once, delayMillis from now, in place of any task armed before.
  void arm(std::int64_t delayMillis, MainLoop::Task task);
  void cancel();
  // True from arming until the task starts or the timer is cancelled.
  bool armed() const { return id_ != 0; }

 private:
  MainLoop& loop_;
  MainLoop::TimerId id_ = 0;
};

}  // namespace zorvat
