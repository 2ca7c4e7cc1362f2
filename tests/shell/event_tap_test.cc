/*
 * Drives the keyboard event tap against a simulated desktop and compares the JSON events that come
 * out. The start tests switch permissions and tap creation on and off and call start() directly.
 * The routing tests send key presses through a running tap, which offers them to a pending hotkey
 * capture and to the voice, action and cursor recognisers. Reading the events also drains them, so
 * each comparison covers what was written since the previous read, and the order of reads matters.
 * Time is virtual and moves when a test advances it.
 */
#include "shell/event_tap.h"

#include <gtest/gtest.h>

#include <memory>

#include "shell/voice_input_trigger.h"
#include "support/key_routing_fixture.h"

namespace zorvat {
namespace {

using testsupport::logEvent;
using C = OverlayCommand;

// What each capture trigger writes once for a request it started.
constexpr const char* kCursorTrigger = "mouse_event";
constexpr const char* kActionTrigger = "action_trigger";
// The routing tests put this application in front because a capture trigger for an unlisted one
// would start no request to count.
constexpr const char* kChatBundle = "com.tinyspeck.slackmacgap";

// The whole answer to a capture. The feature and id must come back as the command gave them;
// hotkey is either a modifier's name or "key:mac-" and the key code.
Json captured(const char* feature, const char* captureId, const std::string& hotkey) {
  return Json::object(
      {{"type", "hotkey_captured"}, {"feature", feature}, {"capture_id", captureId}, {"hotkey", hotkey}});
}

class EventTapStartTest : public ::testing::Test {
 protected:
  // Must stay above tap_, which is bound to this fixture's process: members are initialised in the
  // order of declaration.
  testsupport::OverlayProcessFixture overlay_;
  EventTapService& tap_ = overlay_.process.eventTap();
};

// Goes through three outcomes of start() in turn: no trust, trust but no tap from the system, and
// success. A refusal must leave the service able to start later.
TEST_F(EventTapStartTest, CreatesOnceOnAccessibilityTrustAndRetriesAfterARefusal) {
  tap_.start();
  EXPECT_EQ(overlay_.events.take(),
            (std::vector<Json>{
                logEvent("warn", "EventTap: accessibility not granted; will retry on permission_status flip")}));

  overlay_.desktop.permissions.setAccessibilityTrusted(true);
  overlay_.desktop.world().setTapCreationFails(true);
  tap_.start();
  EXPECT_EQ(overlay_.events.take(), (std::vector<Json>{logEvent("error", "EventTap: CGEvent.tapCreate returned nil")}));
  EXPECT_FALSE(tap_.tapExists());

  overlay_.desktop.world().setTapCreationFails(false);
  overlay_.desktop.permissions.setInputMonitoringGranted(true);
  tap_.start();
  // The second call finds the tap in place and does nothing, which is why two calls leave a single
  // "EventTap started" line.
  tap_.start();
  EXPECT_EQ(overlay_.events.take(), (std::vector<Json>{logEvent("info", "EventTap started")}));
  EXPECT_TRUE(tap_.tapExists());
}

TEST_F(EventTapStartTest, TheTapIsRemovedWithTheService) {
  SimDesktop& desktop = overlay_.desktop;
  desktop.permissions.setAccessibilityTrusted(true);
  desktop.permissions.setInputMonitoringGranted(true);
  // Counts the taps in the desktop's own model, so the check does not depend on what the service
  // says about itself.
  auto taps = [&desktop] {
    return desktop.world().withModel([](SimDesktopModel& model) { return model.taps.size(); });
  };
  const PlatformPorts ports = desktop.ports();
  // A service owned by the test, apart from the one in the process, so that it can be destroyed
  // while the desktop lives on. The process's own tap is not started here, hence the count of
  // exactly 1.
  auto service = std::make_unique<EventTapService>(
      EventTapService::Ports{
          .eventTap = ports.eventTap, .permissions = ports.permissions, .clock = ports.clock, .screens = ports.screens},
      overlay_.events.sink());
  service->start();
  ASSERT_TRUE(service->tapExists());
  EXPECT_EQ(taps(), 1u);
  service.reset();
  EXPECT_EQ(taps(), 0u) << "no key event reaches a service that is gone";
}

// A listed chat application is frontmost, so the capture triggers the router reaches start requests.
class EventTapRoutingTest : public testsupport::KeyRoutingTest {
 protected:
  void SetUp() override {
    KeyRoutingTest::SetUp();
    world().addApplication(501, std::string(kChatBundle), "Slack");
    world().activate(501);
    // Throws away what the setup wrote, so that a test's first read starts from nothing.
    events();
  }
};

TEST_F(EventTapRoutingTest, ATimedOutTapIsReArmedAndThePermissionsReported) {
  world().disableTapsByTimeout();
  loop().runUntilIdle();
  const std::vector<Json> seen = events();
  // The order is fixed: the log line about re-arming first, then the permission report.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], logEvent("warn", "EventTap: re-armed after timeout"));
  EXPECT_EQ(seen[1]["type"], "permission_status");
  EXPECT_EQ(seen[1]["voice_input_ready"], true);

  doubleTap(KeyCode::kRightOption);
  EXPECT_EQ(countOfType(events(), kCursorTrigger), 1) << "keys arrive again";
}

TEST_F(EventTapRoutingTest, DoubleTapOfTheDefaultCursorHotkeyTriggersAtThePointer) {
  doubleTap(KeyCode::kRightOption);
  EXPECT_EQ(countOfType(events(), kCursorTrigger), 1);
}

TEST_F(EventTapRoutingTest, PendingCaptureIgnoresCapsLockAndAnswersTheNextKey) {
  command(C::CaptureHotkey{"tavro_cursor", "cap-1"});
  press(KeyCode::kCapsLock);
  release(KeyCode::kCapsLock);
  EXPECT_TRUE(events().empty());
  ASSERT_TRUE(tap().hotkeyCapture()) << "Caps Lock names no hotkey";

  // Key 96 has no name of its own here, so the answer carries its code. Answering also ends the
  // capture.
  press(96);
  EXPECT_EQ(events(), (std::vector<Json>{captured("tavro_cursor", "cap-1", "key:mac-96")}));
  EXPECT_FALSE(tap().hotkeyCapture());
  release(96);
  EXPECT_TRUE(events().empty()) << "the release is an ordinary key event";
}

TEST_F(EventTapRoutingTest, AModifierAnswersACaptureByName) {
  command(C::CaptureHotkey{"voice_input", "cap-2"});
  press(KeyCode::kLeftControl);
  EXPECT_EQ(events(), (std::vector<Json>{captured("voice_input", "cap-2", "leftControl")}));
}

// With a session active, Escape would normally cancel it. A pending capture takes the key first,
// so the host receives code 53 and the session goes on.
TEST_F(EventTapRoutingTest, EscapeAnswersAPendingCaptureWithoutCancellingTheVoiceSession) {
  command(voiceAndActionOn());
  doubleTap(KeyCode::kRightCommand);
  ASSERT_EQ(eventsOfType("dictation_trigger").size(), 1u);
  command(C::CaptureHotkey{"voice_input", "cap-3"});
  press(KeyCode::kEscape);
  EXPECT_EQ(events(), (std::vector<Json>{captured("voice_input", "cap-3", "key:mac-53")}));
  EXPECT_TRUE(tap().voiceHotKey().isSessionActive());
}

// The window is counted from the press that answers the capture, at 0 ms. The wait of 100 and
// three steps of 10 put the end of the dropped double tap at 130 ms.
TEST_F(EventTapRoutingTest, KeysWithin350MsOfACaptureAreDropped) {
  command(voiceAndActionOn());
  command(C::CaptureHotkey{"tavro_cursor", "cap-4"});
  press(KeyCode::kRightShift, 0);
  ASSERT_EQ(events().size(), 1u);
  release(KeyCode::kRightShift, 0);
  // A whole double tap inside the window: nothing of it reaches a recogniser.
  loop().advance(100);
  press(KeyCode::kRightCommand, 10);
  release(KeyCode::kRightCommand, 10);
  press(KeyCode::kRightCommand, 10);
  release(KeyCode::kRightCommand, 0);
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(tap().voiceHotKey().tapState().awaitingUpAfterDown());
  EXPECT_EQ(tap().voiceHotKey().tapState().firstTapUpAtMs(), std::nullopt);

  // 350 ms after the capture recognition is back.
  loop().advance(350 - 130 - 1);
  press(KeyCode::kRightCommand, 0);
  EXPECT_FALSE(tap().voiceHotKey().tapState().awaitingUpAfterDown()) << "349 ms: still dropped";
  loop().advance(1);
  // The key pressed at 349 ms is let go first, so that the next press is a new key down.
  release(KeyCode::kRightCommand, 0);
  press(KeyCode::kRightCommand, 0);
  EXPECT_TRUE(tap().voiceHotKey().tapState().awaitingUpAfterDown()) << "350 ms: seen";
}

// All three recognisers share one key here, so the outcome shows their order: voice, then action,
// then cursor. The first one to decide ends the routing of that event.
TEST_F(EventTapRoutingTest, ADecisionHidesTheEventFromTheRecognisersAfterIt) {
  C::Config config = voiceAndActionOn();
  config.allowlist = {kChatBundle};
  config.hotkey = "rightCommand";
  config.actionHotkey = "rightCommand";
  command(config);
  doubleTap(KeyCode::kRightCommand);
  std::vector<Json> seen = events();
  EXPECT_EQ(countOfType(seen, kActionTrigger) + countOfType(seen, kCursorTrigger), 0);
  ASSERT_EQ(seen.front()["type"], "dictation_trigger");
  EXPECT_EQ(seen.front()["action"], "start");

  // With voice off the action recogniser decides and the cursor recogniser never sees the event.
  config.voiceInputEnabled = false;
  command(config);
  // Drops anything the change of configuration wrote, so that the counts below cover the second
  // double tap alone.
  events();
  doubleTap(KeyCode::kRightCommand);
  seen = events();
  EXPECT_EQ(countOfType(seen, kActionTrigger), 1);
  EXPECT_EQ(countOfType(seen, kCursorTrigger), 0);
}

TEST_F(EventTapRoutingTest, EscapeWithoutASessionOnlyResetsTheVoiceTapAndIsRouted) {
  command(voiceAndActionOn());
  tapKey(KeyCode::kRightCommand);
  ASSERT_TRUE(tap().voiceHotKey().tapState().firstTapUpAtMs());
  tapKey(KeyCode::kRightOption);
  ASSERT_TRUE(tap().cursorHotKey().tapState().firstTapUpAtMs());
  press(KeyCode::kEscape);
  EXPECT_FALSE(tap().voiceHotKey().tapState().firstTapUpAtMs());
  EXPECT_FALSE(tap().cursorHotKey().tapState().firstTapUpAtMs()) << "routed on: a foreign key for the cursor";
  EXPECT_TRUE(eventsOfType("dictation_trigger").empty());
}

TEST_F(EventTapRoutingTest, EscapeCancelsARecordingOrFinalizingSession) {
  command(voiceAndActionOn());
  for (const bool finalizing : {false, true}) {
    doubleTap(KeyCode::kRightCommand);
    // A second double tap ends the recording, so the finalizing pass has two triggers before
    // Escape and the first of them holds the request id. The cancel must carry that same id in
    // both passes.
    if (finalizing) doubleTap(KeyCode::kRightCommand);
    std::vector<Json> triggers = eventsOfType("dictation_trigger");
    ASSERT_EQ(triggers.size(), finalizing ? 2u : 1u);
    const Json requestId = triggers.front()["request_id"];
    press(KeyCode::kEscape);
    release(KeyCode::kEscape);
    triggers = eventsOfType("dictation_trigger");
    ASSERT_EQ(triggers.size(), 1u) << "finalizing=" << finalizing;
    EXPECT_EQ(triggers[0]["action"], "cancel");
    EXPECT_EQ(triggers[0]["request_id"], requestId);
    EXPECT_FALSE(tap().voiceHotKey().isSessionActive());
    EXPECT_FALSE(process().voiceInput().currentRequestId());
  }
}

// The user's double tap is ignored while the host owns the shortcut, yet the host's own command
// still starts the same capture.
TEST_F(EventTapRoutingTest, HostManagedCursorShortcutSilencesTheHotkey) {
  C::Config config;
  config.enabled = true;
  config.hostManagedCursorShortcut = true;
  command(config);
  doubleTap(KeyCode::kRightOption);
  EXPECT_EQ(countOfType(events(), kCursorTrigger), 0);
  command(C::HostTriggerCursor{});
  EXPECT_EQ(countOfType(events(), kCursorTrigger), 1);
}

}  // namespace
}  // namespace zorvat
