/*
 * Checks that a ScopedEventTap passes on key events only while it holds a tap that is switched on,
 * and that a new tap, remove() or destruction ends the one before. Keys are typed in the simulated
 * desktop's world, the loop is drained, and each callback appends its label to heard, which is
 * compared at the end.
 */
#include "platform/scoped_event_tap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace zorvat {
namespace {

class ScopedEventTapTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop.permissions.setInputMonitoringGranted(true); }
  EventTapPort::Callback record(std::string who) {
    return [this, who](const TapEvent&) { heard.push_back(who); };
  }
  void typeKey() {
    desktop.world().pressKey(KeyCode::kV);
    desktop.world().releaseKey(KeyCode::kV);
    desktop.loop.runUntilIdle();
  }
  // Key downs only, one per typed key.
  static constexpr std::uint64_t kKeyDowns = eventMaskBit(EventType::kKeyDown);

  SimDesktop desktop;
  std::vector<std::string> heard;
};

TEST_F(ScopedEventTapTest, HearsOnlyWhileHeldAndOnlyTheLatestTap) {
  auto tap = std::make_unique<ScopedEventTap>(desktop.services.eventTap);
  EXPECT_FALSE(tap->installed());
  tap->enable(true);  // nothing held: nothing to switch on
  ASSERT_TRUE(tap->createListenOnly(kKeyDowns, record("first")));
  typeKey();
  EXPECT_TRUE(heard.empty()) << "a new tap delivers nothing until it is switched on";
  tap->enable(true);
  typeKey();
  ASSERT_TRUE(tap->createListenOnly(kKeyDowns, record("second")));
  tap->enable(true);
  typeKey();
  tap->remove();
  EXPECT_FALSE(tap->installed());
  typeKey();
  ASSERT_TRUE(tap->createListenOnly(kKeyDowns, record("third")));
  tap->enable(true);
  typeKey();
  tap.reset();
  typeKey();
  // Six keys were typed and three heard: the first came before enable, the fourth after remove()
  // and the sixth after destruction.
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ScopedEventTapTest, ARefusedTapHoldsNothing) {
  // Takes back the grant made in SetUp, so that creation fails.
  desktop.permissions.setInputMonitoringGranted(false);
  ScopedEventTap tap(desktop.services.eventTap);
  EXPECT_FALSE(tap.createListenOnly(kKeyDowns, record("refused")));
  EXPECT_FALSE(tap.installed());
  EXPECT_EQ(tap.id(), 0u);
}

}  // namespace
}  // namespace zorvat
