/*
 * Checks, on a main loop whose time moves when a test advances it, that a RepeatingTimer ticks at
 * its interval, runs one task at a time, and leaves no timer behind once stopped or destroyed.
 * Each recorded tick carries the milliseconds since the fixture was built, so the expected strings
 * fix order and timing together.
 */
#include "platform/repeating_timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"

namespace zorvat {
namespace {

class RepeatingTimerTest : public ::testing::Test {
 protected:
  MainLoop::Task record(std::string what) {
    return [this, what] { ticks.push_back(what + "@" + std::to_string(elapsedMillis())); };
  }
  std::int64_t elapsedMillis() const { return (loop.clock().uptimeNanos() - start) / 1'000'000; }

  ManualMainLoop loop;
  // Read from loop's clock while the fixture is built, so it must stay declared after loop.
  std::int64_t start = loop.clock().uptimeNanos();
  std::vector<std::string> ticks;
};

TEST_F(RepeatingTimerTest, TicksUntilStoppedAndAStartReplacesTheTaskBefore) {
  RepeatingTimer timer(loop);
  EXPECT_FALSE(timer.running());
  timer.start(10, record("a"));
  EXPECT_TRUE(timer.running());
  loop.advance(25);
  timer.start(20, record("b"));  // one timer: the first task stops ticking
  // The second start came at 25, so its ticks fall at 45 and 65; this advance ends at 70, before
  // one at 85.
  loop.advance(45);
  timer.stop();
  EXPECT_FALSE(timer.running());
  loop.advance(1000);
  EXPECT_EQ(ticks, (std::vector<std::string>{"a@10", "a@20", "b@45", "b@65"}));
  EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(RepeatingTimerTest, ATickMayStopItsOwnTimer) {
  RepeatingTimer timer(loop);
  int count = 0;
  timer.start(10, [&] {
    if (++count == 3) timer.stop();
  });
  loop.advance(1000);
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(timer.running());
}

TEST_F(RepeatingTimerTest, ADestroyedTimerNeverTicksAgain) {
  auto timer = std::make_unique<RepeatingTimer>(loop);
  timer->start(10, record("a"));
  loop.advance(10);
  timer.reset();
  loop.advance(1000);
  EXPECT_EQ(ticks, (std::vector<std::string>{"a@10"}));
  EXPECT_EQ(loop.activeTimerCount(), 0u);
}

}  // namespace
}  // namespace zorvat
