/*
 * Feeds hand-written key events with explicit millisecond times to the double-tap recognizers and
 * compares the decisions they return, so the outcome depends on no real clock. A table of event
 * scripts pins down the tap timing and what resets a tap. The tests after it cover how
 * configuration updates change the hotkey, switch recognition off and end a voice session. A
 * recognizer carries its pending tap from one observe call to the next, so the order of events
 * matters and table cases each get a new one. The mouse throttle at the end is driven by passed-in
 * times in the same way.
 */
#include "shell/double_tap_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/mouse_throttle.h"

namespace zorvat {
namespace {

using D = TavroCursorHotKey::Decision;

constexpr std::uint64_t kAlt = EventFlag::kAlternate;
constexpr std::uint64_t kCmd = EventFlag::kCommand;

struct Step {
  std::uint32_t type;
  std::int64_t keyCode;
  std::uint64_t flags;
  // A point on the script's own timeline, not a delay since the previous step.
  std::int64_t atMs;
  // Defaults to none so that a script names a decision only where it fires; the other steps are
  // still checked to give none.
  D expected = D::none;
};

// A modifier key sends the same event type going down and coming up, so only the flags tell the
// two apart: the modifier's bit is set here and the flags are zero in a release.
Step press(std::int64_t keyCode, std::uint64_t flags, std::int64_t atMs, D expected = D::none) {
  return {EventType::kFlagsChanged, keyCode, flags, atMs, expected};
}
// Zero flags mean that no modifier is held any more, so in the script with Command held this step
// lets go of Command as well.
Step release(std::int64_t keyCode, std::int64_t atMs) { return {EventType::kFlagsChanged, keyCode, 0, atMs}; }
Step keyDown(std::int64_t keyCode, std::int64_t atMs, std::uint64_t flags = 0, D expected = D::none) {
  return {EventType::kKeyDown, keyCode, flags, atMs, expected};
}
Step keyUp(std::int64_t keyCode, std::int64_t atMs, std::uint64_t flags = 0) {
  return {EventType::kKeyUp, keyCode, flags, atMs};
}

struct Script {
  const char* name;
  std::optional<std::string> hotkey;  // none: the default, right Option
  std::vector<Step> steps;
};

TEST(TavroCursorHotKeyTest, DoubleTapTables) {
  const std::int64_t rOpt = KeyCode::kRightOption;
  // The gap is measured from the first release to the second press. In the first script it is 1400
  // - 1050 = 350 ms, which fires. In the second it is 1401 - 1050 = 351 ms, so that press becomes
  // a new first tap, released at 1450 and completed at 1800, again after 350 ms. Repeated key
  // downs without a key up count as one press, which is why the held key fires only at 200, after
  // its release at 100.
  const Script scripts[] = {
      {"second press 350 ms after the first release fires",
       {},
       {press(rOpt, kAlt, 1000), release(rOpt, 1050), press(rOpt, kAlt, 1400, D::trigger), release(rOpt, 1450)}},
      {"351 ms is a new first tap, which a quick tap then completes",
       {},
       {press(rOpt, kAlt, 1000), release(rOpt, 1050), press(rOpt, kAlt, 1401), release(rOpt, 1450),
        press(rOpt, kAlt, 1800, D::trigger)}},
      {"a third press after a fired double tap starts over",
       {},
       {press(rOpt, kAlt, 0), release(rOpt, 10), press(rOpt, kAlt, 20, D::trigger), release(rOpt, 30),
        press(rOpt, kAlt, 40), release(rOpt, 50), press(rOpt, kAlt, 60, D::trigger)}},
      {"left Option between the taps resets",
       {},
       {press(rOpt, kAlt, 0), release(rOpt, 10), press(KeyCode::kLeftOption, kAlt, 20),
        release(KeyCode::kLeftOption, 30), press(rOpt, kAlt, 40), release(rOpt, 50),
        press(rOpt, kAlt, 60, D::trigger)}},
      {"an ordinary key between the taps resets",
       {},
       {press(rOpt, kAlt, 0), release(rOpt, 10), keyDown(0, 20), press(rOpt, kAlt, 40)}},
      {"right Option pressed while Command is held still presses",
       {},
       {press(rOpt, kAlt | kCmd, 0), release(rOpt, 10), press(rOpt, kAlt | kCmd, 20, D::trigger)}},
      {"a key hotkey fires on the second key down",
       "key:mac-96",
       {keyDown(96, 0), keyUp(96, 40), keyDown(96, 390, 0, D::trigger)}},
      {"a key hotkey tapped with Command held still fires",
       "key:mac-96",
       {press(KeyCode::kLeftCommand, kCmd, 0), keyDown(96, 10, kCmd), keyUp(96, 20, kCmd),
        keyDown(96, 30, kCmd, D::trigger)}},
      {"a modifier change between the taps of a key hotkey resets",
       "key:mac-96",
       {keyDown(96, 0), keyUp(96, 20), press(KeyCode::kLeftShift, EventFlag::kShift, 25), keyDown(96, 30)}},
      {"a held key repeating never fires by itself",
       "key:mac-96",
       {keyDown(96, 0), keyDown(96, 30), keyDown(96, 60), keyDown(96, 90), keyUp(96, 100),
        keyDown(96, 200, 0, D::trigger)}},
      {"a release without a press is not a tap", {}, {release(rOpt, 0), press(rOpt, kAlt, 100)}},
      {"key code 7 from leading zeros", "key:mac-007", {keyDown(7, 0), keyUp(7, 1), keyDown(7, 2, 0, D::trigger)}},
      {"a code too large for 64 bits never fires",
       "key:mac-99999999999999999999999",
       {keyDown(-1, 0), keyUp(-1, 1), keyDown(-1, 2)}},
  };
  for (const Script& script : scripts) {
    TavroCursorHotKey recognizer;
    if (script.hotkey) {
      // Stops the test on refusal, since the steps would otherwise run against the default hotkey.
      // The code too large for 64 bits must be accepted here too, although it then matches no key,
      // not even -1.
      ASSERT_TRUE(recognizer.update(script.hotkey, false)) << script.name;
    }
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      const Step& step = script.steps[i];
      EXPECT_EQ(recognizer.observe(step.type, step.keyCode, step.flags, step.atMs), step.expected)
          << script.name << ", step " << i;
    }
  }
}

TEST(TavroCursorHotKeyTest, HostManagedShortcutRecognisesNothingAndKeepsAPendingTap) {
  TavroCursorHotKey recognizer;
  recognizer.observe(EventType::kFlagsChanged, KeyCode::kRightOption, kAlt, 0);
  recognizer.observe(EventType::kFlagsChanged, KeyCode::kRightOption, 0, 10);
  // The release at 10 is now stored as the first tap, so the check after the update proves a
  // clearing and not a state that was empty all along.
  ASSERT_EQ(recognizer.tapState().firstTapUpAtMs(), 10);
  EXPECT_FALSE(recognizer.update(std::nullopt, true)) << "an absent raw value answers false";
  EXPECT_EQ(recognizer.tapState().firstTapUpAtMs(), std::nullopt) << "an update always clears the tap";
  recognizer.observe(EventType::kFlagsChanged, KeyCode::kRightOption, kAlt, 20);
  EXPECT_FALSE(recognizer.tapState().awaitingUpAfterDown()) << "gated: state unchanged";
  EXPECT_EQ(recognizer.observe(EventType::kFlagsChanged, KeyCode::kRightOption, kAlt, 30), D::none);
}

TEST(TavroCursorHotKeyTest, UpdateAnswersAndDefaults) {
  // The answer tells whether the raw value was accepted. The match covers the whole string, so a
  // prefix without digits or a trailing newline is refused.
  struct Case {
    std::optional<std::string> raw;
    bool answer;
    const char* current;
  } cases[] = {
      {"leftShift", true, "leftShift"},   {"key:mac-96", true, "key:mac-96"},   {"key:mac-", false, "rightOption"},
      {"rightAlt", false, "rightOption"}, {std::nullopt, false, "rightOption"}, {"key:mac-96\n", false, "rightOption"},
  };
  for (const Case& c : cases) {
    TavroCursorHotKey recognizer;
    // Starts from a hotkey that is neither the default nor in the table, so a refused value that
    // falls back to rightOption can be told from one that leaves the old hotkey in place.
    recognizer.update("leftControl", false);
    EXPECT_EQ(recognizer.update(c.raw, false), c.answer) << c.raw.value_or("(none)");
    EXPECT_EQ(recognizer.current().rawValue, c.current) << c.raw.value_or("(none)");
  }
}

TEST(TavroActionHotKeyTest, GatedUntilEnabledAndNotHostManaged) {
  // Answers only the decision of the second press, which comes 10 ms after the release and so is
  // well within the limit.
  const auto doubleTap = [](TavroActionHotKey& recognizer) {
    recognizer.observe(EventType::kFlagsChanged, KeyCode::kLeftOption, kAlt, 0);
    recognizer.observe(EventType::kFlagsChanged, KeyCode::kLeftOption, 0, 10);
    return recognizer.observe(EventType::kFlagsChanged, KeyCode::kLeftOption, kAlt, 20);
  };
  TavroActionHotKey recognizer;
  EXPECT_EQ(doubleTap(recognizer), TavroActionDecision::none) << "off until configured";
  EXPECT_FALSE(recognizer.update(std::nullopt, std::nullopt, false));
  EXPECT_EQ(doubleTap(recognizer), TavroActionDecision::none) << "an absent enabled flag is off";
  recognizer.update(std::nullopt, true, true);
  EXPECT_EQ(doubleTap(recognizer), TavroActionDecision::none) << "host-managed";
  // Only the host-managed flag differs from the update before, so the trigger below is owed to
  // that flag alone.
  recognizer.update(std::nullopt, true, false);
  EXPECT_EQ(recognizer.current().rawValue, "leftOption");
  EXPECT_EQ(doubleTap(recognizer), TavroActionDecision::trigger);
}

class VoiceInputHotKeyTest : public testing::Test {
 protected:
  // The second press is where a decision is due, so the first two are dropped. Callers space their
  // calls 1000 ms apart, which keeps the taps of one call from pairing with those of the next.
  VoiceInputHotKeyDecision doubleTap(std::int64_t atMs) {
    voice_.observe(EventType::kFlagsChanged, KeyCode::kRightCommand, kCmd, atMs);
    voice_.observe(EventType::kFlagsChanged, KeyCode::kRightCommand, 0, atMs + 10);
    return voice_.observe(EventType::kFlagsChanged, KeyCode::kRightCommand, kCmd, atMs + 20);
  }
  VoiceInputHotKey voice_;
};

TEST_F(VoiceInputHotKeyTest, StartStopThenNothingWhileFinalizing) {
  voice_.update(std::nullopt, true, false);
  EXPECT_EQ(doubleTap(0), VoiceInputHotKeyDecision::start);
  EXPECT_TRUE(voice_.isSessionActive() && voice_.isRecording());
  EXPECT_EQ(doubleTap(1000), VoiceInputHotKeyDecision::stop);
  // After a stop the session stays active while recording has ended; in that state a further
  // double tap neither starts nor stops anything.
  EXPECT_TRUE(voice_.isSessionActive());
  EXPECT_FALSE(voice_.isRecording());
  EXPECT_EQ(doubleTap(2000), VoiceInputHotKeyDecision::none) << "finalizing";
}

TEST_F(VoiceInputHotKeyTest, AConfigurationThatChangesEitherValueEndsTheSession) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;
    std::optional<bool> enabled;
    bool sessionSurvives;
  } cases[] = {
      {"same hotkey, same flag", "rightCommand", true, true},
      {"absent hotkey means the same default", std::nullopt, true, true},
      {"another hotkey", "leftCommand", true, false},
      {"flag off", "rightCommand", false, false},
      {"flag absent", "rightCommand", std::nullopt, false},
  };
  for (const Case& c : cases) {
    VoiceInputHotKey voice;
    voice.update(std::nullopt, true, false);
    // Puts the recognizer into an active, recording session directly, without going through a
    // double tap.
    voice.followSession(true, true);
    // Leaves a press without its release, so that there is a half-finished tap for the update to
    // reset.
    voice.observe(EventType::kFlagsChanged, KeyCode::kRightCommand, kCmd, 0);
    // What counts is the resulting configuration: an absent hotkey resolves to rightCommand and
    // changes nothing, while an absent flag counts as off and ends the session.
    voice.update(c.raw, c.enabled, false);
    EXPECT_EQ(voice.isSessionActive(), c.sessionSurvives) << c.name;
    EXPECT_EQ(voice.isRecording(), c.sessionSurvives) << c.name;
    EXPECT_FALSE(voice.tapState().awaitingUpAfterDown()) << c.name << ": the tap state is always reset";
  }
}

TEST(MouseThrottleTest, AcceptsAtTheIntervalAndRefusalsDoNotMoveTheLastTime) {
  MouseThrottle throttle(120);
  EXPECT_TRUE(throttle.accept(0));
  EXPECT_FALSE(throttle.accept(119));
  // The interval is inclusive: 119 ms after the accepted time is refused, 120 ms is enough.
  EXPECT_TRUE(throttle.accept(120));
  EXPECT_FALSE(throttle.accept(220));
  // Counted from the last accepted time, 240 - 120 = 120 ms passes; counted from the refusal at
  // 220 it would be only 20 ms.
  EXPECT_TRUE(throttle.accept(240));

  MouseThrottle other(120);
  EXPECT_TRUE(other.accept(0));
  EXPECT_FALSE(other.accept(100));
  EXPECT_TRUE(other.accept(200)) << "the refusal at 100 did not restart the interval";
}

}  // namespace
}  // namespace zorvat
