// The simulated desktop's key events: the types a tap sees for each key, flags derived from the
// modifiers held (side bits included), uptime timestamps, taps refused or switched off by the
// system, and secure input hiding what is typed.

#include <gtest/gtest.h>

#include <vector>

#include "platform/key_codes.h"
#include "platform/sim/sim_desktop.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::traceOf;

// Fixture with one enabled tap on the keyboard mask whose callback appends to seen in delivery
// order. A test presses keys through the world, runs the loop so the events reach the tap, then
// reads seen.
class SimKeyEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The permission has to come first: without it createListenOnlyTap returns 0, the id that
    // stands for a refusal.
    desktop.permissions.setInputMonitoringGranted(true);
    tap = desktop.services.eventTap.createListenOnlyTap(kKeyboardEventMask,
                                                        [this](const TapEvent& e) { seen.push_back(e); });
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a refused tap.
    ASSERT_NE(tap, 0u);
    // A new tap starts disabled, and seen would stay empty without this call.
    desktop.services.eventTap.enableTap(tap, true);
  }
  std::int64_t nowNanos() { return desktop.loop.clock().uptimeNanos(); }

  SimDesktop desktop;
  EventTapPort::TapId tap = 0;
  std::vector<TapEvent> seen;
};

TEST_F(SimKeyEventsTest, FlagsFollowTheModifiersHeld) {
  SimWorld& world = desktop.world();
  // This bit is set in every expected event, even the last, where no modifier is held any more.
  const std::uint64_t base = EventFlag::kNonCoalesced;
  world.pressKey(KeyCode::kLeftCommand);
  world.pressKey(KeyCode::kRightOption);
  world.pressKey(KeyCode::kV);
  world.releaseKey(KeyCode::kV);
  // Command goes up before Option, so the fifth event shows one modifier's bits leaving while the
  // other's stay.
  world.releaseKey(KeyCode::kLeftCommand);
  world.releaseKey(KeyCode::kRightOption);
  desktop.loop.runUntilIdle();
  // Each held modifier sets two bits, one for the modifier itself and one for the side it is on.
  const std::uint64_t command = EventFlag::kCommand | EventFlag::kDeviceLeftCommand;
  const std::uint64_t option = EventFlag::kAlternate | EventFlag::kDeviceRightAlternate;
  // Flags describe the state after the change: a modifier's press already carries its own bits,
  // and its release no longer does, though keyCode still names the key let go.
  const std::vector<std::tuple<std::uint32_t, std::int64_t, std::uint64_t>> expected = {
      {EventType::kFlagsChanged, KeyCode::kLeftCommand, base | command},
      {EventType::kFlagsChanged, KeyCode::kRightOption, base | command | option},
      {EventType::kKeyDown, KeyCode::kV, base | command | option},
      {EventType::kKeyUp, KeyCode::kV, base | command | option},
      {EventType::kFlagsChanged, KeyCode::kLeftCommand, base | option},
      {EventType::kFlagsChanged, KeyCode::kRightOption, base},
  };
  // Fatal on purpose, since the loop below indexes seen by the length of expected.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::tuple(seen[i].type, seen[i].keyCode, seen[i].flags), expected[i]) << "event " << i;
  }
}

TEST_F(SimKeyEventsTest, BothKeysOfAPairKeepTheFlagUntilTheLastGoesUp) {
  SimWorld& world = desktop.world();
  world.pressKey(KeyCode::kLeftShift);
  world.pressKey(KeyCode::kRightShift);
  world.releaseKey(KeyCode::kLeftShift);
  // Read before the loop runs, so heldFlags follows the key calls at once. The left side's bit is
  // gone, while kShift stays because the right key still holds it.
  EXPECT_EQ(world.heldFlags(), EventFlag::kNonCoalesced | EventFlag::kShift | EventFlag::kDeviceRightShift);
  world.releaseKey(KeyCode::kRightShift);
  EXPECT_EQ(world.heldFlags(), EventFlag::kNonCoalesced);
  // Caps Lock toggles on its press and says nothing on release.
  world.pressKey(KeyCode::kCapsLock);
  world.releaseKey(KeyCode::kCapsLock);
  desktop.loop.runUntilIdle();
  // Two Shift presses, two Shift releases and the Caps Lock press make five; a report of the Caps
  // Lock release would make six.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.back().keyCode, KeyCode::kCapsLock);
  EXPECT_EQ(seen.back().flags, EventFlag::kNonCoalesced | EventFlag::kAlphaShift);
}

TEST_F(SimKeyEventsTest, EventsCarryTheUptimeOfThePress) {
  const std::int64_t pressed = nowNanos();
  desktop.world().pressKey(KeyCode::kA);
  desktop.loop.advance(25);
  desktop.world().releaseKey(KeyCode::kA);
  desktop.loop.runUntilIdle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].uptimeNanos, pressed);
  // The loop advances by 25 milliseconds, which is 25 * 1,000,000 nanoseconds on the event's
  // clock.
  EXPECT_EQ(seen[1].uptimeNanos, pressed + 25'000'000);
}

TEST_F(SimKeyEventsTest, SecureInputHidesTypingButNotModifiers) {
  desktop.world().setSecureInput(true);
  EXPECT_TRUE(desktop.services.secureInput.isSecureEventInputEnabled());
  desktop.world().pressKey(KeyCode::kA);
  desktop.world().pressKey(KeyCode::kRightOption);
  desktop.loop.runUntilIdle();
  // Of the two presses only right Option arrives; the key down for A is withheld.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, EventType::kFlagsChanged);
}

TEST_F(SimKeyEventsTest, ADisabledTapHearsOnlyThatItWasDisabled) {
  desktop.world().disableTapsByTimeout();
  desktop.world().pressKey(KeyCode::kA);
  desktop.loop.runUntilIdle();
  // The notice comes through the tap's own callback, and the press of A made after it is missing.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, EventType::kTapDisabledByTimeout);
  EXPECT_FALSE(desktop.services.eventTap.isTapEnabled(tap));
  desktop.services.eventTap.enableTap(tap, true);
  desktop.world().pressKey(KeyCode::kC);
  desktop.loop.runUntilIdle();
  // The notice plus C make two: A was dropped rather than held back until the tap was enabled
  // again.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].keyCode, KeyCode::kC);
}

TEST_F(SimKeyEventsTest, TheMaskChoosesTheTypes) {
  std::vector<TapEvent> flagsOnly;
  const auto other = desktop.services.eventTap.createListenOnlyTap(eventMaskBit(EventType::kFlagsChanged),
                                                                   [&](const TapEvent& e) { flagsOnly.push_back(e); });
  desktop.services.eventTap.enableTap(other, true);
  desktop.world().pressKey(KeyCode::kA);
  desktop.world().pressKey(KeyCode::kLeftControl);
  desktop.loop.runUntilIdle();
  // The fixture's tap gets both A and Control, so the second tap receiving the Control event does
  // not take it away from the first.
  EXPECT_EQ(seen.size(), 2u);
  ASSERT_EQ(flagsOnly.size(), 1u);
  EXPECT_EQ(flagsOnly[0].keyCode, KeyCode::kLeftControl);
}

TEST(SimEventTapCreationTest, RefusedWithoutInputMonitoringOrWhenTheSceneSaysSo) {
  // No fixture here, because its SetUp would already have granted the permission. The trace lines
  // are kept for the checks at the end.
  SimDesktop desktop{SimTraceLines::kKeep};
  EventTapPort& taps = desktop.services.eventTap;
  EXPECT_EQ(taps.createListenOnlyTap(kKeyboardEventMask, [](const TapEvent&) {}), 0u);
  desktop.permissions.setInputMonitoringGranted(true);
  desktop.world().setTapCreationFails(true);
  // The permission is now granted, so this refusal comes from the scene's switch alone.
  EXPECT_EQ(taps.createListenOnlyTap(kKeyboardEventMask, [](const TapEvent&) {}), 0u);
  desktop.world().setTapCreationFails(false);
  const auto created = taps.createListenOnlyTap(kKeyboardEventMask, [](const TapEvent&) {});
  EXPECT_NE(created, 0u);
  EXPECT_FALSE(taps.isTapEnabled(created)) << "a new tap waits to be enabled";
  // One line per refusal, in order; the permission's value at that moment tells the two causes
  // apart.
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kTapRefused),
            (std::vector<Json>{{{"input_monitoring", false}}, {{"input_monitoring", true}}}));
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kTapCreated),
            (std::vector<Json>{{{"tap", created}, {"mask", kKeyboardEventMask}}}));
}

}  // namespace
}  // namespace zorvat
