/*
 * Checks that a change to an observed state object reaches a view panel, which rebuilds its tree
 * later on the main loop, and that subscriptions can be cancelled in either order, even after the
 * observed object is gone. The loop is driven by hand, so the test decides when a pending rebuild
 * runs and can compare build counts around it.
 */
#include "ui/observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "support/fixed_width_text_measurer.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

class CounterState final : public Observable {
 public:
  int count() const { return count_; }
  // Stores before it notifies, because an observer may read count() during the call. Setting an
  // equal value notifies too.
  void setCount(int count) {
    count_ = count;
    notifyChanged();
  }

 private:
  int count_ = 0;
};

TEST(ObservableTest, ChangesRebuildThePanelOncePerTurnOfTheMainLoop) {
  ManualMainLoop loop;
  testsupport::FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  testsupport::TestDisplayPreferences display(Appearance::dark);
  CounterState state;
  ViewPanel panel([&](Appearance) { return Text(std::to_string(state.count())); }, loop, measurer, fonts, display);
  panel.follow(state);
  // A baseline, so the checks rest on differences and not on how many builds the setup took.
  const int before = panel.buildCount();
  state.setCount(1);
  state.setCount(2);
  state.setCount(3);
  EXPECT_EQ(panel.buildCount(), before);
  loop.runUntilIdle();
  EXPECT_EQ(panel.buildCount(), before + 1);
  const TextNode* shown = panel.tree().as<TextNode>();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, "3");
  state.setCount(4);  // a later turn builds again
  loop.runUntilIdle();
  EXPECT_EQ(panel.buildCount(), before + 2);
  EXPECT_EQ(panel.renderCount(), 0);
}

TEST(ObservableTest, SubscriptionsEndInEitherOrder) {
  int heard = 0;
  Subscription outliving;
  {
    CounterState state;
    Subscription first = state.observe([&] { ++heard; });
    // Declared ahead of the canceller, whose lambda captures it by reference; it holds no observer
    // until the assignment below.
    Subscription second;
    Subscription canceller = state.observe([&] { second.cancel(); });
    second = state.observe([&] { heard += 100; });
    state.setCount(1);  // the canceller runs before the second observer, which no longer hears it
    EXPECT_EQ(heard, 1);
    first.cancel();
    state.setCount(2);
    // Still 1: the first observer would have added 1 and the second 100.
    EXPECT_EQ(heard, 1);
    outliving = state.observe([&] { ++heard; });
  }
  outliving.cancel();  // its state object is gone: nothing happens
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace zorvat
