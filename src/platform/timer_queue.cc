/*
 * Keeps timers in two structures that work together: a map that says which timers exist and a heap
 * that says when each falls due. Arming writes to both, while cancelling erases from the map only,
 * so a heap entry counts as live just while its id is still in the map. Both nextDueNanos and
 * popDue therefore check the map before trusting the front entry.
 */
#include "platform/timer_queue.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zorvat {

// The standard heap functions keep the greatest element in front, so the comparison is reversed to
// bring the earliest entry there.
bool TimerQueue::later(const Due& a, const Due& b) {
  if (a.dueNanos != b.dueNanos) {
    return a.dueNanos > b.dueNanos;
  }
  return a.sequence > b.sequence;
}

void TimerQueue::push(std::int64_t dueNanos, TimerId id) {
  heap_.push_back(Due{dueNanos, nextSequence_++, id});
  std::push_heap(heap_.begin(), heap_.end(), later);
}

TimerQueue::Due TimerQueue::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), later);
  const Due due = heap_.back();
  heap_.pop_back();
  return due;
}

TimerQueue::TimerId TimerQueue::add(std::int64_t dueNanos, std::int64_t intervalNanos, Task task) {
  const TimerId id = nextId_++;
  timers_.emplace(id, Timer{std::make_shared<Task>(std::move(task)), intervalNanos});
  push(dueNanos, id);
  return id;
}

void TimerQueue::cancel(TimerId id) {
  if (timers_.erase(id) != 0) dropCancelledEntries();
}

void TimerQueue::dropCancelledEntries() {
  constexpr std::size_t kSmallHeap = 64;  // not worth a rebuild
  if (heap_.size() <= kSmallHeap || heap_.size() <= 2 * timers_.size()) return;
  // Erasing breaks the heap order, hence the rebuild below. With 65 entries, 32 live timers lead
  // here, but 33 do not.
  std::erase_if(heap_, [this](const Due& due) { return !timers_.contains(due.id); });
  std::make_heap(heap_.begin(), heap_.end(), later);
}

std::optional<std::int64_t> TimerQueue::nextDueNanos() {
  while (!heap_.empty() && timers_.find(heap_.front().id) == timers_.end()) {
    pop();
  }
  if (heap_.empty()) {
    return std::nullopt;
  }
  return heap_.front().dueNanos;
}

namespace {

// A repeating timer with an interval of centuries re-arms at the end of time, not before its start.
std::int64_t saturatingSum(std::int64_t time, std::int64_t interval) {
  return interval > std::numeric_limits<std::int64_t>::max() - time ? std::numeric_limits<std::int64_t>::max()
                                                                    : time + interval;
}

}  // namespace

std::optional<TimerQueue::Fired> TimerQueue::popDue(std::int64_t limitNanos, std::int64_t nowNanos,
                                                    std::uint64_t sequenceLimit) {
  for (;;) {
    if (heap_.empty() || heap_.front().dueNanos > limitNanos || heap_.front().sequence >= sequenceLimit) {
      return std::nullopt;
    }
    const Due due = pop();
    auto found = timers_.find(due.id);
    if (found == timers_.end()) {
      continue;  // cancelled
    }
    Fired fired{found->second.task, due.dueNanos};
    if (found->second.intervalNanos == 0) {
      timers_.erase(found);
    } else {
      const std::int64_t interval = found->second.intervalNanos;
      std::int64_t next = saturatingSum(due.dueNanos, interval);
      // Due at 100 with interval 10, a firing handled at 135 gives 110, already past, so the next
      // is 145; handled at 105, it stays 110.
      if (rearm_ == Rearm::kSkipMissed && next <= nowNanos) {
        next = saturatingSum(nowNanos, interval);
      }
      push(next, due.id);
    }
    return fired;
  }
}

}  // namespace zorvat
