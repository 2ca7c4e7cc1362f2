#include "platform/linux/real_main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/real_clock.h"

namespace zorvat {
namespace {

// A clock that stands still unless the test moves it, so that due times can be equal.
class FrozenClock final : public Clock {
 public:
  std::int64_t uptimeNanos() const override { return uptime.load(); }
  std::int64_t wallMillis() const override { return 0; }
  std::atomic<std::int64_t> uptime{5'000'000'000};
};

// The real clock, held at one reading while `held` is set: timers armed meanwhile share one start,
// however long the thread arming them is kept from running.
class HeldClock final : public Clock {
 public:
  std::int64_t uptimeNanos() const override { return held ? heldAt : real.uptimeNanos(); }
  std::int64_t wallMillis() const override { return real.wallMillis(); }
  RealClock real;
  std::int64_t heldAt = real.uptimeNanos();
  std::atomic<bool> held{true};
};

TEST(RealMainLoopTest, TasksPostedFromAnotherThreadRunInOrderThenTerminateEndsRun) {
  RealClock clock;
  RealMainLoop loop(clock);
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) {
      loop.post([&ran, i] { ran.push_back(i); });
    }
    loop.post([&loop] { loop.terminate(7); });
  });
  EXPECT_EQ(loop.run(), 7);
  poster.join();
  ASSERT_EQ(ran.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  }
}

// The loop is woken only when its queue turns non-empty: every burst, including one that starts
// just after the loop has taken the previous one, must still be run. A lost wake-up leaves the loop
// asleep until the guard timer ends it with 99.
TEST(RealMainLoopTest, EveryBurstPostedFromAnotherThreadWakesTheLoop) {
  RealClock clock;
  RealMainLoop loop(clock);
  loop.after(60'000, [&loop] { loop.terminate(99); });
  int ran = 0;
  int posted = 0;
  std::thread poster([&] {
    for (int burst = 0; burst < 200; ++burst) {
      std::promise<void> done;
      for (int i = 0; i < burst % 7; ++i, ++posted) {
        loop.post([&ran] { ++ran; });
      }
      ++posted;
      loop.post([&ran, &done] {
        ++ran;
        done.set_value();
      });
      done.get_future().wait();
    }
    loop.post([&loop] { loop.terminate(3); });
  });
  EXPECT_EQ(loop.run(), 3);
  poster.join();
  EXPECT_EQ(ran, posted);
}

TEST(RealMainLoopTest, TerminateFromAnotherThreadWakesAnIdleLoop) {
  RealClock clock;
  RealMainLoop loop(clock);
  std::thread terminator;
  // Posted before run: the terminating thread starts only once the loop is running.
  loop.post([&] { terminator = std::thread([&loop] { loop.terminate(4); }); });
  EXPECT_EQ(loop.run(), 4);
  terminator.join();
}

TEST(RealMainLoopTest, RunReturnsAtOnceWhenAlreadyTerminated) {
  RealClock clock;
  RealMainLoop loop(clock);
  bool ran = false;
  loop.post([&] { ran = true; });
  loop.terminate(9);
  EXPECT_EQ(loop.run(), 9);
  EXPECT_FALSE(ran);
}

TEST(RealMainLoopTest, NothingAfterTheTerminatingTaskRuns) {
  RealClock clock;
  RealMainLoop loop(clock);
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("first");
    loop.terminate(1);
  });
  loop.post([&] { ran.push_back("second"); });
  loop.after(0, [&] { ran.push_back("timer"); });
  EXPECT_EQ(loop.run(), 1);
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST(RealMainLoopTest, TimersFireInDueOrderWhateverTheOrderTheyWereArmedIn) {
  HeldClock clock;
  RealMainLoop loop(clock);
  std::vector<int> fired;
  const std::int64_t before = clock.uptimeNanos();
  loop.after(30, [&] {
    fired.push_back(30);
    loop.terminate();
  });
  loop.after(10, [&] { fired.push_back(10); });
  loop.after(20, [&] { fired.push_back(20); });
  const MainLoop::TimerId cancelled = loop.after(15, [&] { fired.push_back(15); });
  loop.cancel(cancelled);
  clock.held = false;
  loop.run();
  EXPECT_EQ(fired, (std::vector<int>{10, 20, 30}));
  EXPECT_GE(clock.uptimeNanos() - before, 30'000'000) << "the loop waited in real time";
}

TEST(RealMainLoopTest, EqualDueTimesFireInCreationOrderAfterPostedWork) {
  FrozenClock clock;
  RealMainLoop loop(clock);
  std::vector<std::string> ran;
  for (const char* name : {"a", "b", "c"}) {
    loop.after(0, [&ran, name] { ran.push_back(name); });
  }
  loop.post([&] { ran.push_back("posted"); });
  loop.after(0, [&] { loop.terminate(); });
  loop.run();
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "a", "b", "c"}));
}

TEST(RealMainLoopTest, TimerArmedByATimerWaitsForTheNextTurn) {
  FrozenClock clock;
  RealMainLoop loop(clock);
  std::vector<std::string> ran;
  loop.after(0, [&] {
    ran.push_back("outer");
    loop.after(0, [&] {
      ran.push_back("inner");
      loop.terminate();
    });
  });
  loop.after(0, [&] { ran.push_back("sibling"); });
  loop.run();
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "sibling", "inner"}));
}

TEST(RealMainLoopTest, RepeatingTimerFiresUntilItCancelsItself) {
  RealClock clock;
  RealMainLoop loop(clock);
  int ticks = 0;
  MainLoop::TimerId id = 0;
  id = loop.every(1, [&] {
    if (++ticks == 5) {
      loop.cancel(id);
      loop.after(5, [&] { loop.terminate(); });
    }
  });
  loop.run();
  EXPECT_EQ(ticks, 5);
}

TEST(RealClockTest, UptimeNeverGoesBackAndWallTimeIsAfter2020) {
  RealClock clock;
  const std::int64_t first = clock.uptimeNanos();
  EXPECT_LE(first, clock.uptimeNanos());
  EXPECT_GT(clock.wallMillis(), 1'577'836'800'000);
}

}  // namespace
}  // namespace zorvat
