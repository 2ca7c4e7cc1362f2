// The simulated user's script in virtual time: a timed step fires exactly at its millisecond, an
// anchored one delay_ms after the N-th host command of its type, and every step leaves a trace
// line, run or failed.

#include <gtest/gtest.h>

#include <vector>

#include "platform/key_codes.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;
using testsupport::traceOf;

// Both scene keys are spliced in as raw text, so the string carries no outer comma or brace. Pid 1
// starts in front, which makes activating pid 2 a real change. The text field is node 2 of
// application 1, after the application element (node 0) and the window (node 1); the tests below
// use these numbers directly.
constexpr const char* kApps = R"("applications": [
    {"pid": 1, "bundle_id": "com.example.one", "name": "One",
     "windows": [{"number": 1, "bounds": [0, 0, 10, 10], "children": [{"id": "field", "role": "AXTextField"}]}]},
    {"pid": 2, "bundle_id": "com.example.two", "name": "Two"}],
  "frontmost": 1)";

// `script` goes in unquoted and must itself be a JSON array, "[]" for no steps. Input monitoring
// is the one permission granted here, so a test that needs accessibility has to turn it on.
std::string sceneWith(const std::string& script) {
  return std::string(R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"input_monitoring": true}, )") +
         kApps + R"(, "script": )" + script + "}";
}

class SimScriptTest : public ::testing::Test {
 protected:
  // The observer is added once the scene stands, so `activations` records what happens from then
  // on, each entry timed relative to `startMs`.
  void load(const std::string& script) {
    buildSceneText(desktop, sceneWith(script));
    desktop.services.workspaceApps.addActivationObserver([this](const RunningApplication& app) {
      activations.emplace_back(app.pid, desktop.loop.clock().uptimeMillis() - startMs);
    });
  }
  std::vector<std::pair<Pid, std::int64_t>> activations;  // pid, ms after the start
  // Members are destroyed in reverse order: `activations` stands above the desktop, so the vector
  // the observer writes to outlives the desktop holding that observer. The trace lines are kept
  // because the tests read them back through traceOf.
  SimDesktop desktop{SimTraceLines::kKeep};
  // Initialised from the desktop's clock, so it must stay declared below `desktop`. Times are
  // compared as differences from it, and no test depends on where the clock begins.
  const std::int64_t startMs = desktop.loop.clock().uptimeMillis();
};

TEST_F(SimScriptTest, ATimedStepFiresExactlyAtItsMillisecond) {
  load(R"([{"at_ms": 400, "activate": {"pid": 2}}])");
  // One millisecond short and then the last one: together the two advances catch a step that fires
  // early as well as one that fires late.
  desktop.loop.advance(399);
  EXPECT_TRUE(activations.empty());
  desktop.loop.advance(1);
  EXPECT_EQ(activations, (std::vector<std::pair<Pid, std::int64_t>>{{2, 400}}));
  EXPECT_EQ(desktop.services.workspaceApps.frontmostApplication()->pid, 2);
  // Steps are numbered from 0 in script order, and the trace line repeats the step's own arguments
  // beside its action.
  EXPECT_EQ(traceOf(desktop, SimTraceEvent::kStepRun),
            (std::vector<Json>{{{"step", 0}, {"action", "activate"}, {"pid", 2}}}));
}

TEST_F(SimScriptTest, AnAnchoredStepFiresDelayAfterTheNthCommandOfItsType) {
  load(R"([{"after": {"host_command": "config", "occurrence": 2}, "delay_ms": 150, "activate": {"pid": 2}}])");
  DesktopSessionPort& session = desktop.services.session;
  // The first config comes at 0 ms, the shutdown at 1000 and the second config at 2000, so the
  // step is due at 2000 + 150 = 2150 ms.
  session.noteHostCommand("config");
  desktop.loop.advance(1000);
  session.noteHostCommand("shutdown");
  desktop.loop.advance(1000);
  EXPECT_TRUE(activations.empty()) << "one config and another type do not count";
  session.noteHostCommand("config");
  desktop.loop.advance(149);
  EXPECT_TRUE(activations.empty());
  desktop.loop.advance(1);
  EXPECT_EQ(activations, (std::vector<std::pair<Pid, std::int64_t>>{{2, 2150}}));
  // A third config arms nothing more.
  session.noteHostCommand("config");
  // Long enough for a rearmed step to show: it would fire 150 ms after this third config.
  desktop.loop.advance(1000);
  EXPECT_EQ(activations.size(), 1u);
}

// The steps of one anchor keep their order and their distances from each other, however late the
// loop comes to the first: the next is armed only once the one before it has run.
TEST_F(SimScriptTest, ALateLoopKeepsTheGapsBetweenTheStepsOfOneAnchor) {
  // In both pairs the later step is listed first, so running them in script order would fail the
  // expectations below.
  load(R"([{"at_ms": 200, "activate": {"pid": 1}},
           {"at_ms": 100, "activate": {"pid": 2}},
           {"after": {"host_command": "config"}, "delay_ms": 300, "activate": {"pid": 1}},
           {"after": {"host_command": "config"}, "delay_ms": 50, "activate": {"pid": 2}}])");
  // The loop is held up for half a second: both timed steps are overdue when it runs again.
  desktop.loop.manualClock().advanceNanos(500'000'000);
  // Moving the manual clock alone runs nothing; this call runs what is due. The step for 100 ms
  // goes at 500, and the one for 200 ms keeps its distance of 100 and waits until 600, although
  // its own time has passed too.
  desktop.loop.runUntilIdle();
  EXPECT_EQ(activations, (std::vector<std::pair<Pid, std::int64_t>>{{2, 500}})) << "the earlier time first";
  desktop.loop.advance(99);
  EXPECT_EQ(activations.size(), 1u);
  desktop.loop.advance(1);
  EXPECT_EQ(activations.back(), (std::pair<Pid, std::int64_t>{1, 600}));

  activations.clear();
  desktop.services.session.noteHostCommand("config");  // at 600
  // The config at 600 makes the steps due at 650 and 900. The loop comes back at 1600 and runs the
  // first; the second follows 300 - 50 = 250 ms later, at 1850.
  desktop.loop.manualClock().advanceNanos(1'000'000'000);
  desktop.loop.runUntilIdle();
  desktop.loop.advance(249);
  EXPECT_EQ(activations, (std::vector<std::pair<Pid, std::int64_t>>{{2, 1600}}));
  desktop.loop.advance(1);
  EXPECT_EQ(activations.back(), (std::pair<Pid, std::int64_t>{1, 1850}));
}

TEST_F(SimScriptTest, ADoubleTapPressesTwiceWithItsHoldAndGap) {
  load(R"([{"at_ms": 100, "double_tap": {"hotkey": "rightOption", "hold_ms": 30, "gap_ms": 80}}])");
  std::vector<std::pair<std::int64_t, std::uint64_t>> taps;  // ms after start, flags
  const auto tap = desktop.services.eventTap.createListenOnlyTap(kKeyboardEventMask, [&](const TapEvent& e) {
    // The event time is in nanoseconds of the same clock as `startMs`. Masking with kAlternate
    // leaves the one flag that tells a press from a release, whatever other bits an event carries.
    taps.emplace_back(e.uptimeNanos / 1'000'000 - startMs, e.flags & EventFlag::kAlternate);
  });
  desktop.services.eventTap.enableTap(tap, true);
  desktop.loop.advance(1000);
  // Press at 100, release after the 30 ms hold at 130, second press 80 ms after that release at
  // 210, release at 240. The gap thus counts from the release, not from the first press. The
  // advance runs well past 240, so a surplus event would show.
  EXPECT_EQ(taps, (std::vector<std::pair<std::int64_t, std::uint64_t>>{
                      {100, EventFlag::kAlternate}, {130, 0}, {210, EventFlag::kAlternate}, {240, 0}}));
}

TEST_F(SimScriptTest, PermissionAndFocusStepsChangeTheDesktop) {
  load(R"([{"at_ms": 10, "permission": {"accessibility": true, "screen_recording": true}},
           {"at_ms": 20, "focus": {"pid": 1, "element": "field"}},
           {"at_ms": 30, "secure_input": {"on": true}}])");
  EXPECT_FALSE(desktop.permissions.isAccessibilityTrusted());
  desktop.loop.advance(10);
  EXPECT_TRUE(desktop.permissions.isAccessibilityTrusted());
  EXPECT_TRUE(desktop.permissions.isScreenCapturePreflightGranted());
  EXPECT_TRUE(desktop.permissions.isInputMonitoringGranted()) << "a permission the step leaves out stays";
  desktop.loop.advance(10);
  // Node 0 addresses the application element, which answers with its focused element: node 2, the
  // one the scene calls "field".
  EXPECT_EQ(*desktop.services.accessibility.copyAttributeValue(AXElement{1, 0}, "AXFocusedUIElement"),
            AXValue(AXElement{1, 2}));
  desktop.loop.advance(10);
  EXPECT_TRUE(desktop.services.secureInput.isSecureEventInputEnabled());
}

TEST_F(SimScriptTest, AStepWhoseTargetIsGoneIsAFailedTraceLine) {
  load(R"([{"at_ms": 5, "focus": {"pid": 1, "element": "field"}}])");
  // The element is removed after loading because decoding refuses a script that names an unknown
  // element. The step therefore passes the decoder and finds its target gone when it runs.
  desktop.world().withModel([](SimDesktopModel& model) { model.application(1)->elements.at(2).removed = true; });
  desktop.loop.advance(5);
  EXPECT_EQ(
      traceOf(desktop, SimTraceEvent::kStepFailed),
      (std::vector<Json>{
          {{"step", 0}, {"action", "focus"}, {"pid", 1}, {"element", "field"}, {"reason", "element not found"}}}));
}

TEST(SimTraceTest, TheFinalStateListsWhatChanged) {
  SimDesktop desktop{SimTraceLines::kKeep};
  buildSceneText(desktop, sceneWith("[]"));
  desktop.permissions.setAccessibilityTrusted(true);
  // The scene lists no settable attributes for the field, so AXValue is made settable before the
  // write through the accessibility port.
  desktop.world().withModel(
      [](SimDesktopModel& model) { model.application(1)->elements.at(2).settable.insert("AXValue"); });
  ASSERT_EQ(desktop.services.accessibility.setAttributeValue(AXElement{1, 2}, "AXValue", AXValue("hi")),
            AXError::kSuccess);
  desktop.services.session.endSession();
  desktop.services.session.endSession();
  const std::vector<Json> finals = traceOf(desktop, SimTraceEvent::kFinalState);
  ASSERT_EQ(finals.size(), 1u) << "the session ends once";
  EXPECT_EQ(finals[0]["frontmost"], 1);
  // Writing the value puts the caret behind the new text: "hi" is two units long, hence the
  // selection [2, 0].
  EXPECT_EQ(finals[0]["applications"][0]["changed_elements"],
            Json::parse(R"([{"node": 2, "id": "field", "value": "hi", "selection": [2, 0]}])"));
  // An application without changes is still listed, with an empty array, so the indexes follow the
  // scene's order of applications.
  EXPECT_EQ(finals[0]["applications"][1]["changed_elements"], Json::array());
}

}  // namespace
}  // namespace zorvat
