#pragma once
// A main loop and clock in virtual time for tests. Nothing runs until the test says so:
// runUntilIdle() runs what is due now, advance(ms) moves time forward and runs every timer that
// falls due on the way, each at its own due time. Time-outs of seconds therefore run in
// microseconds, and the order of everything is deterministic.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/timer_queue.h"

namespace zorvat {

class ManualClock final : public Clock {
 public:
  // Starts at an uptime of 1,000 s and the wall time 2024-01-01T00:00:00.000Z, so that neither
  // starts at a value code might treat as "unset".
  static constexpr std::int64_t kStartUptimeNanos = 1'000'000'000'000;
  static constexpr std::int64_t kStartWallMillis = 1'704'067'200'000;

  std::int64_t uptimeNanos() const override { return uptimeNanos_.load(); }
  std::int64_t wallMillis() const override;

  void setUptimeNanos(std::int64_t nanos) {
    uptimeNanos_ = nanos;
    notifyWaiters();
  }
  void setUptimeMillis(std::int64_t millis) { setUptimeNanos(millis * 1'000'000); }
  void setWallMillis(std::int64_t millis) { wallNanos_ = millis * 1'000'000; }
  // Moves uptime and wall time forward together.
  void advanceNanos(std::int64_t nanos);

  // Blocks the calling thread (a worker, never the thread that moves the clock) until uptime has
  // reached the given value: work that takes virtual time ends when the test lets that time pass.
  void waitUntilUptimeNanos(std::int64_t nanos) const;
  void waitUntilUptimeMillis(std::int64_t millis) const { waitUntilUptimeNanos(millis * 1'000'000); }

 private:
  void notifyWaiters();

  // Atomic: an application's latency on a worker thread moves the clock while the loop reads it.
  std::atomic<std::int64_t> uptimeNanos_{kStartUptimeNanos};
  std::atomic<std::int64_t> wallNanos_{kStartWallMillis * 1'000'000};
  mutable std::mutex waitMutex_;
  mutable std::condition_variable moved_;
};

// What one task of the loop spent waiting on other applications: the virtual time their calls let
// pass on the loop's thread while the task ran. Calls made on other threads (workers) hold no task.
struct ApplicationHold {
  std::int64_t heldNanos = 0;
  int calls = 0;  // calls that let time pass
  std::int64_t taskStartUptimeNanos = 0;
};

// How long one task may hold the loop on other applications: the budget every look at another
// application keeps to, and a small allowance for the last call that may overrun it (a read that
// began just inside the budget).
struct ApplicationHoldLimit {
  std::int64_t budgetMillis = 250;
  std::int64_t allowanceMillis = 0;
  // Hears of each task that held the loop longer, when it ends.
  std::function<void(const ApplicationHold&, const ApplicationHoldLimit&)> onOverrun;

  std::int64_t limitNanos() const { return (budgetMillis + allowanceMillis) * 1'000'000; }
};

class ManualMainLoop final : public MainLoop {
 public:
  ManualMainLoop() = default;
  ManualMainLoop(const ManualMainLoop&) = delete;
  ManualMainLoop& operator=(const ManualMainLoop&) = delete;

  // Thread-safe, like the production loop: a test's reader thread may post.
  void post(Task task) override;
  TimerId after(std::int64_t delayMillis, Task task) override;
  TimerId every(std::int64_t intervalMillis, Task task) override;
  void cancel(TimerId id) override;
  // Runs until idle (see runUntilIdle) and returns the terminate status, 0 when not terminated.
  int run() override;
  // Records the status; from then on nothing more runs, as in a process that has ended.
  void terminate(int status = 0) override;
  const Clock& clock() const override { return clock_; }

  ManualClock& manualClock() { return clock_; }

  // Lets virtual time pass while another application answers a call (its latency, or a wait for
  // one that does not answer). When the calling thread is running a task of this loop, the time
  // counts toward that task's hold. Thread-safe.
  void passApplicationTime(std::int64_t nanos);
  // From now on each task whose hold exceeds the limit is reported when it ends. Without a limit
  // holds are only measured.
  void limitApplicationHolds(ApplicationHoldLimit limit);
  // The longest hold of any task that has ended so far.
  std::int64_t longestApplicationHoldNanos() const { return longestHoldNanos_; }

  // Runs posted tasks, and timers due at the current time, until none is left. Tasks and timers
  // added meanwhile run too when they are due now.
  void runUntilIdle();
  // Runs work now, on the calling thread, as one task of this loop and nothing else: what the
  // platform hands the loop as one event (a line from the host, a click) held to a task's account.
  void runAsTask(const Task& task) { runTask(task); }
  // Moves time forward by millis, running each timer that falls due within the window at its due
  // time (the clock shows that time while it runs), in due order, and what each posts.
  void advance(std::int64_t millis);

  bool terminated() const;
  int terminateStatus() const;
  // Timers armed and neither fired (one-shot) nor cancelled.
  std::size_t activeTimerCount() const;

 private:
  TimerId schedule(std::int64_t delayMillis, std::int64_t intervalMillis, Task task);
  // Runs one posted task or one timer due by the given time; false when there was none.
  bool runOnePosted();
  bool fireOneTimerDueBy(std::int64_t limitNanos);
  // Runs one task and settles the account of its hold.
  void runTask(const Task& task);

  ManualClock clock_;
  mutable std::mutex mutex_;
  std::deque<Task> posted_;
  // Every firing a repeating timer missed still happens, each at its own due time.
  TimerQueue timers_{TimerQueue::Rearm::kFromDueTime};
  bool terminated_ = false;
  int status_ = 0;
  // The thread running a task now (none between tasks) and that task's account, which only that
  // thread touches; a task that runs the loop itself keeps its own account apart from the inner ones.
  std::atomic<std::thread::id> taskThread_{};
  ApplicationHold* runningHold_ = nullptr;
  ApplicationHoldLimit holdLimit_;
  std::int64_t longestHoldNanos_ = 0;
};

}  // namespace zorvat
