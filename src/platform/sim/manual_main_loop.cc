/*
 * Holds posted tasks and timers until a caller drives them, then runs them one at a time on that
 * caller's thread. Posted tasks go before due timers, and firing a timer moves the clock forward
 * to its due time. One mutex guards both queues and the termination state; it is released before a
 * task runs, so the task can post, schedule, cancel or terminate. Each run also gets its own
 * account of time passed on other applications.
 */
#include "platform/sim/manual_main_loop.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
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
  notifyWaiters();
}

void ManualClock::notifyWaiters() {
  // Taking the lock orders the change before a waiter's test of it, so no wake-up is lost.
  { std::lock_guard lock(waitMutex_); }
  moved_.notify_all();
}

void ManualClock::waitUntilUptimeNanos(std::int64_t nanos) const {
  std::unique_lock lock(waitMutex_);
  moved_.wait(lock, [&] { return uptimeNanos_.load() >= nanos; });
}

void ManualMainLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

MainLoop::TimerId ManualMainLoop::schedule(std::int64_t delayMillis, std::int64_t intervalMillis, Task task) {
  std::lock_guard lock(mutex_);
  return timers_.add(dueAfter(clock_.uptimeNanos(), std::max<std::int64_t>(delayMillis, 0)),
                     intervalMillis * kNanosPerMilli, std::move(task));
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
  timers_.cancel(id);
}

void ManualMainLoop::terminate(int status) {
  std::lock_guard lock(mutex_);
  // The first status stays: terminate(2) followed by terminate(0) leaves 2.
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
  runTask(task);
  return true;
}

bool ManualMainLoop::fireOneTimerDueBy(std::int64_t limitNanos) {
  // Shared ownership keeps the callable alive while it runs, even if it cancels its own timer.
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mutex_);
    if (terminated_) {
      return false;
    }
    std::optional<TimerQueue::Fired> fired = timers_.popDue(limitNanos, clock_.uptimeNanos());
    if (!fired) {
      return false;
    }
    // Time only moves forward here: a timer due 50 ms ahead advances the clock by 50 ms, an
    // overdue one runs at the current time.
    if (fired->dueNanos > clock_.uptimeNanos()) {
      clock_.advanceNanos(fired->dueNanos - clock_.uptimeNanos());
    }
    task = std::move(fired->task);
  }
  runTask(*task);
  return true;
}

void ManualMainLoop::runTask(const Task& task) {
  ApplicationHold hold;
  hold.taskStartUptimeNanos = clock_.uptimeNanos();
  ApplicationHold* const outer = std::exchange(runningHold_, &hold);
  const std::thread::id outerThread = taskThread_.exchange(std::this_thread::get_id());
  struct Restore {
    ManualMainLoop& loop;
    ApplicationHold* outer;
    std::thread::id outerThread;
    ~Restore() {
      loop.runningHold_ = outer;
      loop.taskThread_ = outerThread;
    }
  };
  {
    // The inner scope puts the outer account back before the overrun callback runs, and also when
    // the task throws.
    const Restore restore{*this, outer, outerThread};
    task();
  }
  longestHoldNanos_ = std::max(longestHoldNanos_, hold.heldNanos);
  // The limit itself is allowed: with a budget of 250 ms and no allowance, exactly 250 ms goes
  // unreported.
  if (holdLimit_.onOverrun && hold.heldNanos > holdLimit_.limitNanos()) holdLimit_.onOverrun(hold, holdLimit_);
}

void ManualMainLoop::passApplicationTime(std::int64_t nanos) {
  if (nanos <= 0) return;
  // Only the thread running a task reads or writes its account.
  if (taskThread_.load() == std::this_thread::get_id() && runningHold_ != nullptr) {
    runningHold_->heldNanos += nanos;
    ++runningHold_->calls;
  }
  clock_.advanceNanos(nanos);
}

void ManualMainLoop::limitApplicationHolds(ApplicationHoldLimit limit) { holdLimit_ = std::move(limit); }

void ManualMainLoop::runUntilIdle() {
  // The clock is read again on each pass, so timers that became due while a task let time pass run
  // too.
  while (runOnePosted() || fireOneTimerDueBy(clock_.uptimeNanos())) {
  }
}

void ManualMainLoop::advance(std::int64_t millis) {
  // Fixed before any work runs, so time passed by tasks counts toward the window: advance(100)
  // with a task that takes 30 ms ends 100 ms on, not 130.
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
