/*
 * Checks the order, limits, repetition and cancelling of queued timers with plain numbers for
 * times, so no test waits on a clock. The table-driven test arms named timers, cancels some, then
 * pops one at a time and compares the name and due time of what comes out. popDue only hands the
 * task over; the caller runs it. The queue keeps its state between pops, so the pops of a case
 * depend on their order. The single tests cover the sequence limit, the counts, the dropping of
 * cancelled entries and overflow.
 */
#include "platform/timer_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zorvat {
namespace {

using Rearm = TimerQueue::Rearm;

// The name is what a case cancels by and what the task records when it runs. An interval of 0
// makes a one-shot timer.
struct Arm {
  std::string name;
  std::int64_t dueNanos;
  std::int64_t intervalNanos;
};

// The limit is the latest due time that may fire; the present time matters to re-arming under
// kSkipMissed. Whenever expected is set, expectedDue must be too, because the test then reads it
// unchecked.
struct Pop {
  std::int64_t limitNanos;
  std::int64_t nowNanos;
  std::optional<std::string> expected;  // nullopt: nothing due
  std::optional<std::int64_t> expectedDue;
};

struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* label;
  Rearm rearm;
  std::vector<Arm> arms;
  std::vector<std::string> cancelled;
  std::vector<Pop> pops;
};

class TimerQueueCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(TimerQueueCaseTest, PopsInOrder) {
  const Case& c = GetParam();
  TimerQueue queue(c.rearm);
  std::vector<std::string> ran;
  std::vector<std::pair<std::string, MainLoop::TimerId>> ids;
  for (const Arm& arm : c.arms) {
    // The task holds its own copy of the name, and running it is what proves that the popped task
    // belongs to the expected timer.
    ids.emplace_back(arm.name,
                     queue.add(arm.dueNanos, arm.intervalNanos, [&ran, name = arm.name] { ran.push_back(name); }));
  }
  for (const std::string& name : c.cancelled) {
    for (const auto& [armed, id] : ids) {
      if (armed == name) {
        queue.cancel(id);
      }
    }
  }
  for (std::size_t i = 0; i < c.pops.size(); ++i) {
    const Pop& pop = c.pops[i];
    SCOPED_TRACE(::testing::Message() << "pop " << i);
    // Emptied before each pop, so the comparison below sees this pop's task alone.
    ran.clear();
    std::optional<TimerQueue::Fired> fired = queue.popDue(pop.limitNanos, pop.nowNanos);
    // Stops the test on a mismatch, so the expected values are not read when they are absent.
    ASSERT_EQ(fired.has_value(), pop.expected.has_value());
    if (fired) {
      (*fired->task)();
      EXPECT_EQ(ran, std::vector<std::string>{*pop.expected});
      EXPECT_EQ(fired->dueNanos, *pop.expectedDue);
    }
  }
}

// For a tick due at 10 every 10 and popped at 35, kFromDueTime re-arms at 20, then 30, then 40, so
// three pops succeed before the limit stops it. kSkipMissed finds 20 already past and re-arms at
// 35 + 10 = 45. Popped at 12 instead, 20 is still ahead and the cadence holds. In the last case
// the tick re-armed for 20 queues behind the one-shot already waiting for 20, as re-arming counts
// as a new arming.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerQueueCaseTest,
    ::testing::Values(
        Case{"DueTimeFirstThenArmingOrder",
             Rearm::kFromDueTime,
             {{"late", 30, 0}, {"first", 10, 0}, {"second", 10, 0}, {"mid", 20, 0}},
             {},
             {{100, 100, "first", 10},
              {100, 100, "second", 10},
              {100, 100, "mid", 20},
              {100, 100, "late", 30},
              {100, 100, std::nullopt, std::nullopt}}},
        Case{"NothingPastTheLimit",
             Rearm::kFromDueTime,
             {{"a", 10, 0}, {"b", 20, 0}},
             {},
             {{9, 9, std::nullopt, std::nullopt},
              {19, 19, "a", 10},
              {19, 19, std::nullopt, std::nullopt},
              {20, 20, "b", 20}}},
        Case{"CancelledAreSkipped",
             Rearm::kFromDueTime,
             {{"a", 10, 0}, {"b", 10, 0}, {"c", 15, 0}, {"d", 20, 0}},
             {"a", "c"},
             {{100, 100, "b", 10}, {100, 100, "d", 20}, {100, 100, std::nullopt, std::nullopt}}},
        Case{"RepeatFromDueTimeFiresEveryMissedTime",
             Rearm::kFromDueTime,
             {{"tick", 10, 10}},
             {},
             {{35, 35, "tick", 10},
              {35, 35, "tick", 20},
              {35, 35, "tick", 30},
              {35, 35, std::nullopt, std::nullopt},
              {40, 40, "tick", 40}}},
        Case{"RepeatSkipMissedRearmsFromNow",
             Rearm::kSkipMissed,
             {{"tick", 10, 10}},
             {},
             {{35, 35, "tick", 10}, {44, 44, std::nullopt, std::nullopt}, {45, 45, "tick", 45}}},
        Case{"RepeatSkipMissedKeepsCadenceWhenOnTime",
             Rearm::kSkipMissed,
             {{"tick", 10, 10}},
             {},
             {{12, 12, "tick", 10}, {20, 20, "tick", 20}, {29, 29, std::nullopt, std::nullopt}}},
        Case{"RepeatAfterOneShotAtSameTimeKeepsOrder",
             Rearm::kFromDueTime,
             {{"tick", 10, 10}, {"once", 20, 0}},
             {},
             {{25, 25, "tick", 10}, {25, 25, "once", 20}, {25, 25, "tick", 20}, {25, 25, std::nullopt, std::nullopt}}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

TEST(TimerQueueTest, SequenceLimitHoldsBackTimersArmedLater) {
  TimerQueue queue(Rearm::kSkipMissed);
  int runs = 0;
  queue.add(10, 0, [&runs] { ++runs; });
  // Taken between the two adds, so the first timer falls below the limit and the second does not.
  const std::uint64_t limit = queue.nextSequence();
  queue.add(5, 0, [&runs] { ++runs; });  // due earlier, but armed after the limit was taken
  // The timer due at 5 is in front and held back, and the pop does not look past it to the one due
  // at 10, though that was armed in time. Once the unlimited pop removes the front, the same limit
  // lets the other through.
  EXPECT_FALSE(queue.popDue(100, 100, limit).has_value());
  ASSERT_TRUE(queue.popDue(100, 100).has_value());
  ASSERT_TRUE(queue.popDue(100, 100, limit).has_value());
  EXPECT_EQ(queue.size(), 0u);
}

TEST(TimerQueueTest, RepeatingTimerStaysUntilCancelled) {
  TimerQueue queue(Rearm::kSkipMissed);
  const MainLoop::TimerId once = queue.add(10, 0, [] {});
  const MainLoop::TimerId tick = queue.add(10, 10, [] {});
  EXPECT_NE(once, tick);
  EXPECT_EQ(queue.size(), 2u);
  ASSERT_TRUE(queue.popDue(10, 10).has_value());
  ASSERT_TRUE(queue.popDue(10, 10).has_value());
  // The one-shot is gone, while the repeating timer was re-armed for 10 + 10 = 20 and still
  // counts.
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.nextDueNanos(), std::optional<std::int64_t>(20));
  queue.cancel(tick);
  queue.cancel(tick);  // twice, and an unknown id: ignored
  queue.cancel(999);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.nextDueNanos(), std::nullopt);
  EXPECT_FALSE(queue.popDue(1000, 1000).has_value());
}

TEST(TimerQueueTest, NextDueSkipsCancelledFront) {
  TimerQueue queue(Rearm::kFromDueTime);
  const MainLoop::TimerId first = queue.add(10, 0, [] {});
  queue.add(30, 0, [] {});
  EXPECT_EQ(queue.nextDueNanos(), std::optional<std::int64_t>(10));
  queue.cancel(first);
  // The cancelled timer must not be reported, or a loop sleeping until the next due time would
  // wake for nothing.
  EXPECT_EQ(queue.nextDueNanos(), std::optional<std::int64_t>(30));
}

// A timer re-armed on every step long before it is due (a watchdog) leaves its cancelled entries
// behind; they are dropped, and the live timers still fire in order.
TEST(TimerQueueTest, ReArmingLongBeforeTheDueTimeKeepsTheHeapSmall) {
  TimerQueue queue(Rearm::kFromDueTime);
  queue.add(5, 0, [] {});
  MainLoop::TimerId watchdog = queue.add(1000, 0, [] {});
  for (int step = 1; step <= 100000; ++step) {
    queue.cancel(watchdog);
    watchdog = queue.add(1000 + step, 0, [] {});
  }
  EXPECT_EQ(queue.size(), 2u);
  // entries() also counts cancelled timers still held, unlike size(). The bound is fixed, so
  // 100000 cancelled timers must not pile up.
  EXPECT_LE(queue.entries(), 65u);
  // With the present time at 0, the limit alone decides what is due. The surviving watchdog is the
  // last one armed, at 1000 + 100000 = 101000.
  const std::optional<TimerQueue::Fired> first = queue.popDue(1'000'000, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dueNanos, 5);
  const std::optional<TimerQueue::Fired> second = queue.popDue(1'000'000, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->dueNanos, 101000);
  EXPECT_FALSE(queue.popDue(1'000'000, 0));
}

TEST(TimerQueueTest, AHugeIntervalReArmsAtTheEndOfTimeWithoutOverflow) {
  constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
  for (const auto rearm : {TimerQueue::Rearm::kFromDueTime, TimerQueue::Rearm::kSkipMissed}) {
    TimerQueue queue(rearm);
    // Due time plus interval would exceed the 64-bit range, so the next due time has to stop at
    // the largest value in both modes.
    queue.add(kEnd - 5, kEnd - 1, [] {});
    ASSERT_TRUE(queue.popDue(kEnd, kEnd - 5).has_value());
    EXPECT_EQ(queue.nextDueNanos(), kEnd);
  }
}

}  // namespace
}  // namespace zorvat
