/*
 * Drives a ManualMainLoop by hand and checks what runs, in which order and at which virtual time.
 * The fixture's record() builds tasks that append a name and the elapsed time to one shared list,
 * which a test then compares with the sequence it expects. Nothing runs until the test calls
 * runUntilIdle(), advance() or run(), so no test sleeps or depends on real time. The last test
 * checks the wall time of a ManualClock without a loop.
 */
#include "platform/sim/manual_main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zorvat {
namespace {

class ManualMainLoopTest : public ::testing::Test {
 protected:
  // Each entry: what ran, and the uptime in milliseconds (relative to the start) it saw.
  struct Ran {
    std::string what;
    std::int64_t atMillis;
    bool operator==(const Ran&) const = default;
  };

  MainLoop::Task record(std::string what) {
    return [this, what] { ran.push_back({what, elapsedMillis()}); };
  }
  std::int64_t elapsedMillis() const { return (loop.clock().uptimeNanos() - start) / 1'000'000; }

  ManualMainLoop loop;
  // Read from loop's clock, so it must stay declared after loop: members are initialised in
  // declaration order.
  const std::int64_t start = loop.clock().uptimeNanos();
  std::vector<Ran> ran;
};

TEST_F(ManualMainLoopTest, PostedTasksRunInOrderOnlyWhenAsked) {
  loop.post(record("a"));
  loop.post([this] {
    ran.push_back({"b", elapsedMillis()});
    loop.post(record("posted by b"));
  });
  loop.post(record("c"));
  EXPECT_TRUE(ran.empty());
  loop.runUntilIdle();
  // "posted by b" comes after "c": a task posted by a running task joins the end of the queue, yet
  // still runs in the same runUntilIdle().
  EXPECT_EQ(ran, (std::vector<Ran>{{"a", 0}, {"b", 0}, {"c", 0}, {"posted by b", 0}}));
}

TEST_F(ManualMainLoopTest, TimersFireAtTheirDueTimeInDueOrderAcrossOneAdvance) {
  loop.after(300, record("300"));
  loop.after(100, record("100 first"));
  loop.after(250, record("250"));
  loop.after(100, record("100 second"));
  loop.after(0, record("0"));
  loop.advance(99);
  EXPECT_EQ(ran, (std::vector<Ran>{{"0", 0}}));
  loop.advance(200);
  // The two advances end at 99 + 200 = 299, but each entry carries its own due time, so the clock
  // has to stop at 100 and 250 on the way. Timers due together run in the order they were armed.
  EXPECT_EQ(ran, (std::vector<Ran>{{"0", 0}, {"100 first", 100}, {"100 second", 100}, {"250", 250}}));
  EXPECT_EQ(elapsedMillis(), 299);
  loop.advance(1);
  EXPECT_EQ(ran.back(), (Ran{"300", 300}));
  EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(ManualMainLoopTest, WorkArmedByATimerRunsWithinTheSameAdvanceWhenDue) {
  loop.after(100, [this] {
    ran.push_back({"first", elapsedMillis()});
    loop.post(record("posted by first"));
    loop.after(50, record("armed by first"));
    loop.after(500, record("too late"));
  });
  loop.after(120, record("independent"));
  loop.advance(200);
  // The timer armed at 100 is due at 100 + 50 = 150, inside the 200 ms and after the independent
  // one at 120; the other is due at 600 and stays out.
  EXPECT_EQ(
      ran, (std::vector<Ran>{{"first", 100}, {"posted by first", 100}, {"independent", 120}, {"armed by first", 150}}));
}

TEST_F(ManualMainLoopTest, RepeatingTimerFiresEachIntervalUntilCancelled) {
  MainLoop::TimerId id = loop.every(2000, record("tick"));
  loop.advance(6500);
  EXPECT_EQ(ran, (std::vector<Ran>{{"tick", 2000}, {"tick", 4000}, {"tick", 6000}}));
  loop.cancel(id);
  loop.advance(10000);
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(ManualMainLoopTest, ATimerCanCancelItselfAndOthers) {
  MainLoop::TimerId other = 0;
  MainLoop::TimerId self = 0;
  // Captures by reference because self and other get their ids only after the lambda exists. Both
  // timers are due at 10, and this one, armed first, cancels the other when it is already due.
  self = loop.every(10, [&] {
    ran.push_back({"self", elapsedMillis()});
    loop.cancel(self);
    loop.cancel(other);
  });
  other = loop.after(10, record("other"));
  loop.advance(100);
  EXPECT_EQ(ran, (std::vector<Ran>{{"self", 10}}));
}

TEST_F(ManualMainLoopTest, CancellingUnknownOrFiredTimersIsHarmless) {
  MainLoop::TimerId id = loop.after(5, record("once"));
  loop.advance(5);
  loop.cancel(id);
  loop.cancel(id + 1000);
  loop.advance(100);
  EXPECT_EQ(ran, (std::vector<Ran>{{"once", 5}}));
}

TEST_F(ManualMainLoopTest, NegativeDelaysAndZeroIntervalsDoNotHang) {
  loop.after(-50, record("negative"));
  MainLoop::TimerId id = loop.every(0, record("zero"));
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<Ran>{{"negative", 0}}));
  loop.advance(3);
  // One run of "negative" plus one of "zero" in each of the 3 ms.
  EXPECT_EQ(ran.size(), 4u);  // at most once per millisecond
  loop.cancel(id);
}

TEST_F(ManualMainLoopTest, NothingRunsAfterTerminate) {
  loop.post([this] {
    ran.push_back({"terminating", elapsedMillis()});
    loop.terminate(3);
  });
  loop.post(record("after terminate"));
  loop.after(10, record("timer after terminate"));
  // Both later items were queued before the loop ran, so terminate() must also drop work already
  // waiting.
  EXPECT_EQ(loop.run(), 3);
  loop.advance(100);
  EXPECT_EQ(ran, (std::vector<Ran>{{"terminating", 0}}));
  EXPECT_TRUE(loop.terminated());
  EXPECT_EQ(loop.terminateStatus(), 3);
}

TEST_F(ManualMainLoopTest, AdvanceMovesWallTimeWithUptime) {
  const std::int64_t wallBefore = loop.clock().wallMillis();
  loop.advance(1234);
  EXPECT_EQ(loop.clock().wallMillis() - wallBefore, 1234);
  EXPECT_EQ(elapsedMillis(), 1234);
}

TEST_F(ManualMainLoopTest, TasksPostedFromAnotherThreadRunInTheirOrder) {
  std::thread poster([this] {
    for (int i = 0; i < 100; ++i) {
      loop.post(record(std::to_string(i)));
    }
  });
  poster.join();
  loop.runUntilIdle();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ran[static_cast<std::size_t>(i)].what, std::to_string(i));
  }
}

TEST(ManualClockTest, WallTimeFloorsToTheMillisecondAlsoBefore1970) {
  ManualClock clock;
  clock.setWallMillis(-1);
  // From -1,000,000 ns to -999,999 ns: a division that truncates toward zero would give 0 here,
  // flooring gives -1.
  clock.advanceNanos(1);  // -0.999999 ms
  EXPECT_EQ(clock.wallMillis(), -1);
  clock.advanceNanos(999'999);
  EXPECT_EQ(clock.wallMillis(), 0);
}

}  // namespace
}  // namespace zorvat
