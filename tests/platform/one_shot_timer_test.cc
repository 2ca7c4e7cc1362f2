/*
 * Checks OneShotTimer on virtual time: one timer holds at most one task, and arming it again
 * replaces the task before. A table of scripted steps covers arming, cancelling and waiting, with
 * the recorded runs compared after each script. Separate tests cover a task that arms its own
 * timer, a timer destroyed while armed, and two timers due at the same moment.
 */
#include "platform/one_shot_timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"

namespace zorvat {
namespace {

struct Fired {
  std::string what;
  std::int64_t atMillis;
  bool operator==(const Fired&) const = default;
};

class OneShotTimerTest : public ::testing::Test {
 protected:
  MainLoop::Task record(std::string what) {
    return [this, what] { fired.push_back({what, elapsedMillis()}); };
  }
  std::int64_t elapsedMillis() const { return (loop.clock().uptimeNanos() - start) / 1'000'000; }

  ManualMainLoop loop;
  // Not const, unlike the loop itself it is renewed for each case, so that expected times count
  // from the start of that case.
  std::int64_t start = loop.clock().uptimeNanos();
  std::vector<Fired> fired;
};

// One step of a case: at a time, arm a task, cancel, or just let time pass.
struct Step {
  enum class Do { arm, cancel, wait } action;
  std::int64_t millis;  // the delay to arm with, or the time to let pass
  std::string what = {};
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<Fired> expected;
};

TEST_F(OneShotTimerTest, OnlyTheLastArmedTaskRunsAndOnlyOnce) {
  using Do = Step::Do;
  // In "re-armed later replaces", "a" is due at 100, but at 50 the timer is armed for another 100,
  // so only "b" runs, at 50 + 100 = 150. The long last wait in each case gives a task that should
  // be gone the time to show up.
  const std::vector<Case> cases = {
      {"runs once at its time", {{Do::arm, 100, "a"}, {Do::wait, 99}, {Do::wait, 1}, {Do::wait, 1000}}, {{"a", 100}}},
      {"cancelled never runs", {{Do::arm, 100, "a"}, {Do::wait, 50}, {Do::cancel, 0}, {Do::wait, 1000}}, {}},
      {"re-armed later replaces",
       {{Do::arm, 100, "a"}, {Do::wait, 50}, {Do::arm, 100, "b"}, {Do::wait, 1000}},
       {{"b", 150}}},
      {"re-armed sooner replaces", {{Do::arm, 100, "a"}, {Do::arm, 10, "b"}, {Do::wait, 1000}}, {{"b", 10}}},
      {"armed again after firing",
       {{Do::arm, 10, "a"}, {Do::wait, 20}, {Do::arm, 10, "b"}, {Do::wait, 1000}},
       {{"a", 10}, {"b", 30}}},
      {"cancel after firing is harmless",
       {{Do::arm, 10, "a"}, {Do::wait, 20}, {Do::cancel, 0}, {Do::wait, 1000}},
       {{"a", 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired.clear();
    start = loop.clock().uptimeNanos();
    // A new timer for each case, on the loop they all share, so no armed state passes from one
    // case to the next.
    OneShotTimer timer(loop);
    for (const Step& step : c.steps) {
      switch (step.action) {
        case Do::arm:
          timer.arm(step.millis, record(step.what));
          break;
        case Do::cancel:
          timer.cancel();
          break;
        case Do::wait:
          loop.advance(step.millis);
          break;
      }
    }
    EXPECT_EQ(fired, c.expected);
    EXPECT_FALSE(timer.armed());
  }
}

TEST_F(OneShotTimerTest, ArmedStaysTrueUntilTheTaskStartsSoTheTaskMayArmItAgain) {
  OneShotTimer timer(loop);
  int runs = 0;
  // A named std::function rather than a plain lambda, because the task has to hand itself to arm()
  // again. It is captured by reference and so must outlive the timer's last run.
  std::function<void()> again = [&] {
    EXPECT_FALSE(timer.armed());
    if (++runs < 3) timer.arm(10, again);
  };
  timer.arm(10, again);
  EXPECT_TRUE(timer.armed());
  loop.advance(100);
  // Runs at 10, 20 and 30; the third does not arm again, which leaves the timer unarmed.
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(timer.armed());
}

TEST_F(OneShotTimerTest, ADestroyedTimerNeverRunsItsTask) {
  auto timer = std::make_unique<OneShotTimer>(loop);
  timer->arm(10, record("a"));
  timer.reset();
  loop.advance(1000);
  EXPECT_TRUE(fired.empty());
}

// Two tasks due at the same moment: the first replaces the second, which must not run as well.
TEST_F(OneShotTimerTest, ATaskReplacedByAnotherDueAtTheSameMomentDoesNotRun) {
  OneShotTimer first(loop);
  OneShotTimer second(loop);
  // At 10 both are due and first runs first. It arms second anew for 10 + 5 = 15, so the task
  // second held must be dropped although its time has already come.
  first.arm(10, [&] { second.arm(5, record("replacement")); });
  second.arm(10, record("replaced"));
  loop.advance(1000);
  EXPECT_EQ(fired, (std::vector<Fired>{{"replacement", 15}}));
}

}  // namespace
}  // namespace zorvat
