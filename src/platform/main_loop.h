#pragma once
// The main loop: every piece of state of the overlay process is owned by the thread that runs it,
// and all delayed work is scheduled here. Production uses a poll/eventfd loop with a timer heap;
// tests use a manual loop with virtual time.

#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace zorvat {

class MainLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;  // never 0

  virtual ~MainLoop() = default;

  // Queues a task to run on the loop thread after every task queued before it. Thread-safe.
  virtual void post(Task task) = 0;
  // Runs a task once, delayMillis from now (0 = on the next turn after already-due work).
  virtual TimerId after(std::int64_t delayMillis, Task task) = 0;
  // Runs a task every intervalMillis, first after one interval.
  virtual TimerId every(std::int64_t intervalMillis, Task task) = 0;
  // Cancels a timer: its task never runs after this returns, even when it was already due in the
  // turn that is running. Unknown or fired ids are ignored.
  virtual void cancel(TimerId id) = 0;
  // Runs until terminate() is called; returns the status given to terminate().
  virtual int run() = 0;
  // Asks the loop to stop after the task that is running. Thread-safe.
  virtual void terminate(int status = 0) = 0;

  virtual const Clock& clock() const = 0;

 protected:
  // Timer arithmetic shared by the implementations, in uptime nanoseconds.
  // nowNanos + millis, saturating instead of overflowing for absurd delays.
  static std::int64_t dueAfter(std::int64_t nowNanos, std::int64_t millis);
  // The interval every() repeats at: at least 1 ms, since a zero or negative interval would fire
  // without end, and at most what nanoseconds can hold.
  static std::int64_t repeatIntervalMillis(std::int64_t intervalMillis);
};

}  // namespace zorvat
