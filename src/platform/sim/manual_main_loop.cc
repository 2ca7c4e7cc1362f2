#include "platform/sim/manual_main_loop.h"

#include <algorithm>
#include <utility>

#include "base/timestamp.h"

namespace zorvat {

namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

}  // namespace

std::int64_t ManualClock::wallMillis() const { return floorToMillis(wallNanos_, kNanosPerMilli); }

void ManualClock::advanceNanos(std::int64_t nanos) {
  uptimeNanos_ += nanos;
  wallNanos_ += nanos;
}

void ManualMainLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

MainLoop::TimerId ManualMainLoop::schedule(std::int64_t delayMillis, std::int64_t intervalMillis, Task task) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  timers_.emplace(id, Timer{std::make_shared<Task>(std::move(task)), intervalMillis * kNanosPerMilli});
  queue_.insert(Due{dueAfter(clock_.uptimeNanos(), std::max<std::int64_t>(delayMillis, 0)), nextSequence_++, id});
  return id;
}

MainLoop::TimerId ManualMainLoop::after(std::int64_t delayMillis, Task task) {
  return schedule(delayMillis, 0, std::move(task));
}

MainLoop::TimerId ManualMainLoop::every(std::int64_t intervalMillis, Task task) {
  const std::int64_t interval = repeatIntervalMillis(intervalMillis);
  return schedule(interval, interval, std::move(task));
}

void ManualMainLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

void ManualMainLoop::terminate(int status) {
  std::lock_guard lock(mutex_);
  if (!terminated_) {
    terminated_ = true;
    status_ = status;
  }
}

bool ManualMainLoop::terminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

int ManualMainLoop::terminateStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::size_t ManualMainLoop::activeTimerCount() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool ManualMainLoop::runOnePosted() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (terminated_ || posted_.empty()) {
      return false;
    }
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
  return true;
}

bool ManualMainLoop::fireOneTimerDueBy(std::int64_t limitNanos) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mutex_);
    for (;;) {
      if (terminated_ || queue_.empty() || queue_.begin()->dueNanos > limitNanos) {
        return false;
      }
      const Due due = *queue_.begin();
      queue_.erase(queue_.begin());
      auto found = timers_.find(due.id);
      if (found == timers_.end()) {
        continue;  // cancelled
      }
      if (due.dueNanos > clock_.uptimeNanos()) {
        clock_.advanceNanos(due.dueNanos - clock_.uptimeNanos());
      }
      task = found->second.task;
      if (found->second.intervalNanos == 0) {
        timers_.erase(found);
      } else {
        queue_.insert(Due{due.dueNanos + found->second.intervalNanos, nextSequence_++, due.id});
      }
      break;
    }
  }
  (*task)();
  return true;
}

void ManualMainLoop::runUntilIdle() {
  while (runOnePosted() || fireOneTimerDueBy(clock_.uptimeNanos())) {
  }
}

void ManualMainLoop::advance(std::int64_t millis) {
  const std::int64_t target = dueAfter(clock_.uptimeNanos(), std::max<std::int64_t>(millis, 0));
  runUntilIdle();
  while (fireOneTimerDueBy(target)) {
    runUntilIdle();
  }
  if (terminated()) {
    return;
  }
  if (target > clock_.uptimeNanos()) {
    clock_.advanceNanos(target - clock_.uptimeNanos());
  }
  runUntilIdle();
}

int ManualMainLoop::run() {
  runUntilIdle();
  return terminateStatus();
}

}  // namespace zorvat
