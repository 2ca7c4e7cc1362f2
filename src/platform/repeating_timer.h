#pragma once
// A repeating timer that belongs to the object holding it: starting it again replaces the task
// that ran before, stopping it means that task never runs again, and the timer stops itself when
// destroyed, so a tick never reaches an owner that is gone. Main thread only, like the loop's timers.

#include <cstdint>
#include <utility>

#include "platform/main_loop.h"

namespace zorvat {

class RepeatingTimer {
 public:
  explicit RepeatingTimer(MainLoop& loop) : loop_(loop) {}
  ~RepeatingTimer() { stop(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Runs the task every intervalMillis, first after one interval, in place of any task started before.
  void start(std::int64_t intervalMillis, MainLoop::Task task) {
    stop();
    id_ = loop_.every(intervalMillis, std::move(task));
  }
  void stop() {
    if (id_ != 0) loop_.cancel(id_);
    id_ = 0;
  }
  bool running() const { return id_ != 0; }

 private:
  MainLoop& loop_;
  MainLoop::TimerId id_ = 0;
};

}  // namespace zorvat
