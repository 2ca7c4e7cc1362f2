#pragma once
// A main loop for the code under test that hands everything to the manual loop and measures, in
// that loop's virtual time, how long each task and timer posted through it held the loop: what an
// application's slow answers cost the main thread, task by task.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/sim/manual_main_loop.h"

namespace zorvat::testsupport {

class TaskHoldMeter final : public MainLoop {
 public:
  explicit TaskHoldMeter(ManualMainLoop& loop) : loop_(loop) {}
  TaskHoldMeter(const TaskHoldMeter&) = delete;
  TaskHoldMeter& operator=(const TaskHoldMeter&) = delete;

  void post(Task task) override { loop_.post(measured(std::move(task))); }
  TimerId after(std::int64_t delayMillis, Task task) override {
    return loop_.after(delayMillis, measured(std::move(task)));
  }
  TimerId every(std::int64_t intervalMillis, Task task) override {
    return loop_.every(intervalMillis, measured(std::move(task)));
  }
  void cancel(TimerId id) override { loop_.cancel(id); }
  int run() override { return loop_.run(); }
  void terminate(int status = 0) override { loop_.terminate(status); }
  const Clock& clock() const override { return loop_.clock(); }

  // Runs `task` now as one turn of the loop, as the dispatcher runs a host line, and measures it.
  void runAsTask(const Task& task) { measured(task)(); }
  // The longest any one of them held the loop since the last reset.
  std::int64_t longestHoldMillis() const { return longestNanos_ / 1'000'000; }
  std::int64_t longestHoldNanos() const { return longestNanos_; }
  // How many ran since the last reset.
  int tasksRun() const { return tasksRun_; }
  void reset() {
    longestNanos_ = 0;
    tasksRun_ = 0;
  }

 private:
  Task measured(Task task) {
    return [this, task = std::move(task)] {
      const std::int64_t start = loop_.clock().uptimeNanos();
      task();
      longestNanos_ = std::max(longestNanos_, loop_.clock().uptimeNanos() - start);
      ++tasksRun_;
    };
  }

  ManualMainLoop& loop_;
  std::int64_t longestNanos_ = 0;
  int tasksRun_ = 0;
};

}  // namespace zorvat::testsupport
