#pragma once
// The timer bookkeeping both main loops share: armed timers keyed by id, and a min-heap of due
// entries ordered by due time, ties broken by the order they were armed in. Cancelling forgets the
// timer; its heap entry is dropped when it reaches the front, or sooner, when cancelled entries
// outnumber the live ones, so a timer re-armed again and again long before it is due keeps the heap
// no larger than twice the armed timers. Not thread-safe: each loop calls it under its own lock.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/main_loop.h"

namespace zorvat {

class TimerQueue {
 public:
  using Task = MainLoop::Task;
  using TimerId = MainLoop::TimerId;

  // How a repeating timer is re-armed when it fires.
  enum class Rearm {
    // One interval after the due time it fired for, so in virtual time every missed firing still
    // happens, each at its own time.
    kFromDueTime,
    // Likewise, unless that is already past: then one interval from now, so a timer that fell
    // behind skips the missed firings instead of bursting.
    kSkipMissed,
  };

  struct Fired {
    std::shared_ptr<Task> task;  // shared so a repeating timer is not copied per firing
    std::int64_t dueNanos;
  };

  static constexpr std::uint64_t kNoSequenceLimit = std::numeric_limits<std::uint64_t>::max();

  explicit TimerQueue(Rearm rearm) : rearm_(rearm) {}

  // Arms a timer due at dueNanos; intervalNanos 0 for a one-shot timer.
  TimerId add(std::int64_t dueNanos, std::int64_t intervalNanos, Task task);
  // Unknown or fired ids are ignored.
  void cancel(TimerId id);
  // Timers armed and neither fired (one-shot) nor cancelled.
  std::size_t size() const { return timers_.size(); }
  // Heap entries, live and cancelled: what the queue holds in memory.
  std::size_t entries() const { return heap_.size(); }
  // The sequence the next armed (or re-armed) timer gets: entries at or above it were armed after
  // this call.
  std::uint64_t nextSequence() const { return nextSequence_; }
  // The due time of the earliest live timer, dropping cancelled entries ahead of it.
  std::optional<std::int64_t> nextDueNanos();
  // Takes the earliest timer while the front entry is due by limitNanos and was armed before
  // sequenceLimit, skipping cancelled ones. A one-shot timer is forgotten, a repeating one re-armed
  // (nowNanos is the time kSkipMissed measures from).
  std::optional<Fired> popDue(std::int64_t limitNanos, std::int64_t nowNanos,
                              std::uint64_t sequenceLimit = kNoSequenceLimit);

 private:
  struct Timer {
    std::shared_ptr<Task> task;
    std::int64_t intervalNanos = 0;
  };
  struct Due {
    std::int64_t dueNanos;
    std::uint64_t sequence;
    TimerId id;
  };
  static bool later(const Due& a, const Due& b);
  void push(std::int64_t dueNanos, TimerId id);
  Due pop();
  // Drops the entries of cancelled timers once they outnumber the live ones.
  void dropCancelledEntries();

  Rearm rearm_;
  std::vector<Due> heap_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace zorvat
