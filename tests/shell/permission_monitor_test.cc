/*
 * Drives the permission steps of an overlay process against simulated grants and a manual clock,
 * and compares the emitted events whole and in order. A test flips grants on the simulated
 * desktop, moves the clock to a two-second poll tick, then drains what was sent. Start-up sends
 * events of its own, so tests that look at later changes drain once right after it. The closing
 * tests cover the accessibility prompt and starting the tap directly.
 */
#include "shell/permission_monitor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "platform/sim/sim_permissions.h"
#include "shell/event_tap.h"
#include "shell/zorvat_overlay_helper_main.h"
#include "support/overlay_process_fixture.h"

namespace zorvat {
namespace {

// These texts are compared character for character with the logged messages, so rewording a log
// line means changing it here too.
constexpr const char* kAccessibilityGranted = "Accessibility granted — arming EventTap + FocusObserver";
constexpr const char* kInputMonitoringGranted = "Input Monitoring granted — arming EventTap";
constexpr const char* kTapNotTrusted = "EventTap: accessibility not granted; will retry on permission_status flip";
constexpr const char* kFocusNotTrusted =
    "FocusObserver: accessibility not granted; will retry on permission_status flip";

// voiceReady is separate from the two grants: it is expected false while both are granted but the
// tap has not started. The default readiness fits tests that leave screen capture ungranted; the
// others pass "ready".
Json status(bool accessibility, bool inputMonitoring, bool voiceReady, const char* readiness = "permission_required") {
  return Json::object({{"type", "permission_status"},
                       {"accessibility", accessibility},
                       {"input_monitoring", inputMonitoring},
                       {"voice_input_ready", voiceReady},
                       {"screen_capture_readiness", readiness}});
}

Json log(const char* level, const char* msg) { return Json::object({{"type", "log"}, {"level", level}, {"msg", msg}}); }

// The overlay process's permission steps on a simulated desktop in virtual time.
class PermissionsTest : public testing::Test {
 protected:
  // The real start-up of the normal way of running.
  void startUp() { ZorvatOverlayHelperMain::startUp(overlay_.process, false); }
  PermissionMonitor& monitor() { return overlay_.process.permissions(); }
  EventTapService& tap() { return overlay_.process.eventTap(); }

  // Taking also empties the record, so each call returns only what was sent since the previous
  // one.
  std::vector<Json> takeEvents() { return overlay_.events.take(); }

  // Must stay declared above the two references, which bind to parts of it during construction.
  testsupport::OverlayProcessFixture overlay_;
  ManualMainLoop& loop_ = overlay_.desktop.loop;
  SimPermissions& permissions_ = overlay_.desktop.permissions;
};

// The tap starts during start-up, before the first status, so that status already says voice is
// ready and no "granted" line appears.
TEST_F(PermissionsTest, AllGrantedBeforeStartReportsOnceAndCallsNoCallback) {
  permissions_.setAccessibilityTrusted(true);
  permissions_.setInputMonitoringGranted(true);
  permissions_.setScreenCaptureGranted(true);
  startUp();
  EXPECT_EQ(takeEvents(), (std::vector<Json>{log("info", "EventTap started"), status(true, true, true, "ready")}));
  // Sixty seconds cover 30 poll ticks, and none may report an unchanged state.
  loop_.advance(60'000);
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PermissionsTest, NothingGrantedWarnsAndStaysQuietWhileNothingChanges) {
  startUp();
  EXPECT_EQ(takeEvents(), (std::vector<Json>{log("warn", kTapNotTrusted), log("warn", kFocusNotTrusted),
                                             status(false, false, false)}));
  loop_.advance(60'000);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_FALSE(tap().tapExists());
}

// Input Monitoring is granted up front, so accessibility is the last thing the tap waits for.
TEST_F(PermissionsTest, AccessibilityGrantedWhileRunningArmsTheTapThenReportsVoiceReady) {
  permissions_.setInputMonitoringGranted(true);
  startUp();
  takeEvents();
  permissions_.setAccessibilityTrusted(true);
  // 1'999 ms stops just short of the tick; the extra 1 ms below reaches 2'000 and fires it.
  loop_.advance(1'999);
  EXPECT_TRUE(takeEvents().empty()) << "the poll runs every two seconds";
  loop_.advance(1);
  // One tick sends two statuses. The first reports the change while the tap is still missing, so
  // voice is not ready; the callback then starts the tap, and the second status shows the result.
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(true, true, false), log("info", kAccessibilityGranted),
                                             log("info", "EventTap started"), status(true, true, true)}));
  EXPECT_TRUE(tap().tapExists());
  loop_.advance(10'000);
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PermissionsTest, BothGrantedInOneTickCallBothCallbacksInOrder) {
  startUp();
  takeEvents();
  permissions_.setAccessibilityTrusted(true);
  permissions_.setInputMonitoringGranted(true);
  loop_.advance(2'000);
  // One status for the change, then one after each callback. The accessibility callback has
  // already started the tap, so the Input Monitoring one finds it running and adds no second
  // "EventTap started".
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(true, true, false), log("info", kAccessibilityGranted),
                                             log("info", "EventTap started"), status(true, true, true),
                                             log("info", kInputMonitoringGranted), status(true, true, true)}));
}

TEST_F(PermissionsTest, InputMonitoringAloneRetriesTheTapWhichStillWantsAccessibility) {
  startUp();
  takeEvents();
  permissions_.setInputMonitoringGranted(true);
  loop_.advance(2'000);
  // The retry fails on accessibility and repeats the start-up warning, but only the tap's: this
  // callback brings no FocusObserver line.
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(false, true, false), log("info", kInputMonitoringGranted),
                                             log("warn", kTapNotTrusted), status(false, true, false)}));
}

TEST_F(PermissionsTest, ScreenRecordingAndRevocationOnlyReport) {
  permissions_.setAccessibilityTrusted(true);
  permissions_.setInputMonitoringGranted(true);
  startUp();
  takeEvents();

  permissions_.setScreenCaptureGranted(true);
  loop_.advance(2'000);
  // A screen capture change has no callback, hence a single status and no log line.
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(true, true, true, "ready")}));

  permissions_.setAccessibilityTrusted(false);
  loop_.advance(2'000);
  // Voice readiness drops although the tap still exists, so it depends on the current grants as
  // well as on the tap.
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(false, true, false, "ready")}));
  EXPECT_TRUE(tap().tapExists()) << "losing a permission disarms nothing";

  // Granted again: a transition from a known false calls the callback once more.
  permissions_.setAccessibilityTrusted(true);
  loop_.advance(2'000);
  // The tap survived the revocation, so there is no "EventTap started" here and the first status
  // already says voice is ready.
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(true, true, true, "ready"), log("info", kAccessibilityGranted),
                                             status(true, true, true, "ready")}));
}

TEST_F(PermissionsTest, FirstSampleNeverCountsAsATransition) {
  // No sample yet: a first emitCurrent with everything granted calls nothing.
  permissions_.setAccessibilityTrusted(true);
  permissions_.setInputMonitoringGranted(true);
  // Start-up was skipped, so no tap exists and voice is not ready despite both grants.
  monitor().emitCurrent();
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(true, true, false)}));
  // The first poll tick of a process that never sampled reports, but also calls nothing.
  testsupport::OverlayProcessFixture fresh;
  fresh.desktop.permissions.setAccessibilityTrusted(true);
  fresh.desktop.permissions.setInputMonitoringGranted(true);
  // The interval is in seconds while the loop counts milliseconds: 2.0 here matches the 2'000
  // below.
  fresh.process.permissions().startMonitoring(2.0);
  fresh.desktop.loop.advance(2'000);
  EXPECT_EQ(fresh.events.take(), (std::vector<Json>{status(true, true, false)}));
}

TEST_F(PermissionsTest, EmitCurrentReportsEvenWithoutAChange) {
  startUp();
  takeEvents();
  // Staying quiet without a change is a rule of the poll only; a direct call reports each time.
  monitor().emitCurrent();
  monitor().emitCurrent();
  EXPECT_EQ(takeEvents(), (std::vector<Json>{status(false, false, false), status(false, false, false)}));
}

TEST_F(PermissionsTest, MonitoringTwiceKeepsOnePoll) {
  startUp();
  // Start-up has already begun polling, so this is the second start.
  monitor().startMonitoring(2.0);
  takeEvents();
  permissions_.setScreenCaptureGranted(true);
  loop_.advance(2'000);
  EXPECT_EQ(takeEvents().size(), 1u);
  // The timer count is checked too, because a duplicate poll could find nothing changed after the
  // first one and leave the event count at one.
  EXPECT_EQ(loop_.activeTimerCount(), 1u);
}

TEST_F(PermissionsTest, UnusableIntervalsScheduleNothing) {
  // 1e300 is positive and finite, so checking for those two alone would let it through. Start-up
  // is left out because its own poll would count as a timer.
  for (double seconds :
       {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    monitor().startMonitoring(seconds);
    EXPECT_EQ(loop_.activeTimerCount(), 0u) << seconds;
  }
}

// The prompt is wanted when trust is missing and at least one switch is exactly "1". The switches
// are alternatives, so "0" in one does not cancel the other.
TEST(PermissionsPromptRule, DecidesFromTrustAndTheTwoSwitches) {
  struct Case {
    const char* name;
    Environment environment;
    bool trusted;
    bool expected;
  };
  const char* demo = "ZORVAT_TAVRO_ACTION_RECORDING_DEMO";
  const char* prompt = "ZORVAT_OVERLAY_REQUEST_ACCESSIBILITY_PROMPT";
  const std::vector<Case> cases = {
      {"empty environment", {}, false, false},
      {"unrelated variables", {{"HOME", "/root"}}, false, false},
      {"prompt switch on", {{prompt, "1"}}, false, true},
      {"demo switch on", {{demo, "1"}}, false, true},
      {"demo on whatever the prompt says", {{demo, "1"}, {prompt, "0"}}, false, true},
      {"prompt on with demo off", {{demo, "0"}, {prompt, "1"}}, false, true},
      {"already trusted", {{prompt, "1"}, {demo, "1"}}, true, false},
      {"the word true is not on", {{prompt, "true"}}, false, false},
      {"a leading space is not on", {{prompt, " 1"}}, false, false},
      {"a leading zero is not on", {{demo, "01"}}, false, false},
      {"empty value", {{prompt, ""}}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Permissions::shouldRequestAccessibilityPrompt(c.environment, c.trusted), c.expected) << c.name;
  }
}

TEST_F(PermissionsTest, PromptIsShownOnlyWhenTheRuleSaysSo) {
  const Environment asks = {{"ZORVAT_OVERLAY_REQUEST_ACCESSIBILITY_PROMPT", "1"}};
  EXPECT_FALSE(monitor().requestAccessibilityPromptIfNeeded({}));
  EXPECT_EQ(permissions_.promptRequestCount(), 0);
  // The result is the trust state, not whether a prompt was shown: this call shows one and still
  // returns false.
  EXPECT_FALSE(monitor().requestAccessibilityPromptIfNeeded(asks));
  EXPECT_EQ(permissions_.promptRequestCount(), 1);

  permissions_.setAccessibilityTrusted(true);
  EXPECT_TRUE(monitor().requestAccessibilityPromptIfNeeded(asks));
  EXPECT_EQ(permissions_.promptRequestCount(), 1) << "no prompt once trusted";
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PermissionsTest, StartOfTheTapIsIdempotent) {
  permissions_.setAccessibilityTrusted(true);
  permissions_.setInputMonitoringGranted(true);
  // Called without start-up, so the only possible output is the tap's own; the second call must
  // add nothing.
  tap().start();
  tap().start();
  EXPECT_EQ(takeEvents(), (std::vector<Json>{log("info", "EventTap started")}));
}

}  // namespace
}  // namespace zorvat
