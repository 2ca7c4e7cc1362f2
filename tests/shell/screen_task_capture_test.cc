// Screen-task recaptures answer each request with exactly one event: the fresh observation, or
// "disabled", "app_changed", "window_changed" or "capture_failed", with the dock's indicator time
// for the local-OCR and visual variants once the dock was shown. The plain variant runs the real
// semantic capture on a simulated desktop.

#include "shell/screen_task_capture.h"

#include <gtest/gtest.h>

#include "base/timestamp.h"
#include "observation/active_window_semantic_capture.h"
#include "observation/ax_workspace_observation_reader.h"
#include "shell/host_event_sink.h"
#include "shell/observation_trigger_captures.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/scripted_trigger_captures.h"
#include "windows/screen_action_dock_panel.h"

namespace zorvat {
namespace {

// Both values are repeated literally in the scene text below and have to match its first
// application.
constexpr Pid kEditor = 700;
constexpr const char* kBundle = "com.example.editor";

// The editor is frontmost with its window on the first screen, while the pointer at x 1500 lies on
// the second, which begins at x 1440. The second application exists but is not in front.
std::string scene(const char* appExtra = "") {
  return std::string(R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "screens": [{"frame": [0, 0, 1440, 900]}, {"frame": [1440, 0, 1920, 1080]}],
  "pointer": [1500, 300],
  "applications": [{
    "pid": 700, "bundle_id": "com.example.editor", "name": "Editor", "clamps_text_ranges": true,
    "focused_window": "main")") +
         appExtra + R"(,
    "windows": [{"id": "main", "number": 31, "bounds": [100, 100, 800, 600], "title": "Report",
      "children": [{"role": "AXButton", "title": "Save", "frame": [120, 120, 60, 20]}]}]
  }, {"pid": 701, "bundle_id": "com.example.other", "name": "", "windows": [
      {"id": "w", "number": 32, "bounds": [0, 0, 300, 300]}]}],
  "frontmost": 700
})";
}

// Events as the host reads them, with captures written as workspace observations.
class ObservedEvents {
 public:
  // Each line is parsed back as it is written, and the result is dereferenced unchecked, so the
  // sink must write valid JSON.
  explicit ObservedEvents(const Clock& clock)
      : sink_(
            clock, [this](std::string line) { lines_.push_back(*readJson(line)); },
            AXWorkspaceObservationReader::workspaceObservationJSONObject) {}
  EventSink& sink() { return sink_; }
  // Hands over the collected events and leaves the list empty, so a later call cannot see them
  // again.
  std::vector<Json> take() { return std::exchange(lines_, {}); }

 private:
  // Declared before the sink because the sink's callback appends to it: it has to exist first and
  // be destroyed last.
  std::vector<Json> lines_;
  HostEventSink sink_;
};

// The members are public because the case table's lambdas reach them through a reference to this
// base class, which protected access would not allow from a test's derived class.
class ScreenTaskRecaptureTest : public ::testing::Test {
 public:
  void SetUp() override {
    testsupport::buildSceneText(fixture.desktop, scene());
    // Without this switch a request is answered "disabled" before any other outcome can be tested.
    switches.workspaceObservation = true;
  }
  // Gets the reference a host would send back by running the semantic capture directly. A failed
  // capture gives an empty string, which callers can check before relying on it.
  std::string currentWindowRef() {
    auto capture = AXWorkspaceObservationReader::captureActiveWindow(
        AXWorkspaceObservationReader::SemanticCapturePorts::of(fixture.desktop.ports()), kEditor, kBundle, 96, 12000,
        250);
    return capture ? capture->windowRef : "";
  }
  ObservationTriggerCaptures::Ports capturePorts() {
    const PlatformPorts ports = fixture.desktop.ports();
    return ObservationTriggerCaptures::Ports::of(ports);
  }
  ScreenTaskCapture::Ports taskPorts() {
    const PlatformPorts ports = fixture.desktop.ports();
    return {
        .workspaceApps = ports.workspaceApps,
        .screens = ports.screens,
        .clock = ports.clock,
    };
  }
  // Sends one request and returns only its events: older ones are dropped first, and the loop runs
  // until idle so that posted work can answer. The final false leaves the visual variant off, so
  // with localOcr false too this is the plain variant.
  std::vector<Json> recapture(const std::string& bundle, const std::string& windowRef, bool localOcr = false) {
    observed.take();
    screenTask.recaptureScreenTask("req-7", "chal-3", bundle, windowRef, localOcr, false);
    fixture.desktop.loop.runUntilIdle();
    return observed.take();
  }

  testsupport::OverlayProcessFixture fixture;
  ObservedEvents observed{fixture.desktop.loop.clock()};
  CaptureSwitches switches;
  ObservationTriggerCaptures captures{capturePorts()};
  // Built from the members above, so it stays last. Tests change the switches after this point and
  // expect the next request to follow them.
  ScreenTaskCapture screenTask{taskPorts(), switches, captures, fixture.process.dock(), observed.sink()};
};

TEST_F(ScreenTaskRecaptureTest, EachOutcomeIsOneEvent) {
  const std::string windowRef = currentWindowRef();
  ASSERT_FALSE(windowRef.empty());
  struct Case {
    const char* name;
    std::function<void(ScreenTaskRecaptureTest&)> arrange;
    std::string bundle;
    std::string windowRef;
    std::optional<std::string> failure;  // none: captured
  };
  // The order matters: "no trust" revokes accessibility and nothing grants it again, so a case
  // placed after it would fail to capture.
  const Case cases[] = {
      {"captured", nullptr, kBundle, windowRef, std::nullopt},
      {"another window expected", nullptr, kBundle, std::string(64, '0'), "window_changed"},
      {"another application in front", nullptr, "com.example.other", windowRef, "app_changed"},
      {"observation off", [](ScreenTaskRecaptureTest& t) { t.switches.workspaceObservation = false; }, kBundle,
       windowRef, "disabled"},
      {"no trust", [](ScreenTaskRecaptureTest& t) { t.fixture.desktop.permissions.setAccessibilityTrusted(false); },
       kBundle, windowRef, "capture_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the "observation off" case, which would otherwise turn the following case into
    // "disabled".
    switches.workspaceObservation = true;
    if (c.arrange) c.arrange(*this);
    const std::vector<Json> events = recapture(c.bundle, c.windowRef);
    ASSERT_EQ(events.size(), 1u);
    const Json& event = events[0];
    EXPECT_EQ(event["type"], "screen_task_recaptured");
    EXPECT_EQ(event["request_id"], "req-7");
    EXPECT_EQ(event["challenge_id"], "chal-3");
    // The plain variant never shows the dock and never has an indicator time.
    EXPECT_FALSE(event.contains("screen_capture_indicator_shown_at"));
    if (c.failure) {
      EXPECT_EQ(event["status"], "rejected");
      EXPECT_EQ(event["failure_code"], *c.failure);
      EXPECT_FALSE(event.contains("workspace_observation"));
    } else {
      EXPECT_EQ(event["status"], "captured");
      EXPECT_EQ(event["workspace_observation"]["scope"]["windowRef"], windowRef);
      // The request id serves as the trigger id of the observation, so the host can tie the two
      // together.
      EXPECT_EQ(event["workspace_observation"]["triggerId"], "req-7");
    }
  }
}

TEST_F(ScreenTaskRecaptureTest, ASlowApplicationFailsWithinTheBudget) {
  // Read before the fault is installed, since this helper captures from the same application and
  // would be hit by it as well.
  const std::string windowRef = currentWindowRef();
  fixture.desktop.world().withModel([](SimDesktopModel& model) {
    model.application(kEditor)->elements.at(0).faults["*"] = SimFaultSequence{{SimFault{std::nullopt, 0, true}}};
  });
  const std::int64_t start = fixture.desktop.loop.clock().uptimeNanos();
  const std::vector<Json> events = recapture(kBundle, windowRef);
  // The clock counts nanoseconds, so the limit is 250 ms of virtual time.
  EXPECT_LE(fixture.desktop.loop.clock().uptimeNanos() - start, 250'000'000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["failure_code"], "capture_failed");
}

TEST_F(ScreenTaskRecaptureTest, TheLocalOcrVariantTakesASemanticSnapshotWithTheIndicatorTime) {
  const std::string windowRef = currentWindowRef();
  const std::vector<Json> events = recapture(kBundle, windowRef, true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["status"], "captured");
  // The exact match works because the clock stands still between the request and this check; a
  // capture that used up virtual time could make the two differ.
  EXPECT_EQ(events[0]["screen_capture_indicator_shown_at"], formatTimestamp(fixture.desktop.loop.clock().wallMillis()));
  EXPECT_EQ(events[0]["workspace_observation"]["scope"]["windowRef"], windowRef);

  // Refusals go out as plain refusals, one each.
  std::vector<Json> changed = recapture(kBundle, "other", true);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["failure_code"], "window_changed");
  std::vector<Json> wrongApp = recapture("com.example.other", windowRef, true);
  ASSERT_EQ(wrongApp.size(), 1u);
  EXPECT_EQ(wrongApp[0]["failure_code"], "app_changed");
}

TEST_F(ScreenTaskRecaptureTest, TheVisualVariantAnswersWithTheScreenshotOfTheExpectedWindow) {
  testsupport::ScriptedTriggerCaptures scripted(fixture.desktop.loop);
  // Hides the fixture's helper of the same name. It takes scripted captures but shares the
  // fixture's switches, dock and sink, so its answers still arrive in observed.
  ScreenTaskCapture recapture(taskPorts(), switches, scripted, fixture.process.dock(), observed.sink());
  MacActiveWindowScreenshot shot;
  shot.imageDataUrl = "data:image/png;base64,AAAA";
  shot.mimeType = "image/png";
  // This is what gets compared with the expected window: "window-a" is accepted, while asking for
  // "window-b" gives "window_changed".
  shot.windowId = "window-a";
  shot.appId = kBundle;
  shot.capturedAt = "2024-01-01T00:00:00.000Z";
  shot.fingerprint = std::string(64, 'c');
  struct Case {
    const char* name;
    bool visualOn;
    std::optional<MacActiveWindowScreenshot> screenshot;
    std::string expected;
    std::optional<std::string> failure;
  };
  // The last case has a matching screenshot ready, so only the switch can explain its refusal.
  const Case cases[] = {
      {"same window", true, shot, "window-a", std::nullopt},
      {"another window", true, shot, "window-b", "window_changed"},
      {"no screenshot", true, std::nullopt, "window-a", "capture_failed"},
      {"visual off", false, shot, "window-a", "disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switches.workspaceVisualObservation = c.visualOn;
    scripted.screenshot = c.screenshot;
    // Clears leftovers so that the emptiness check below speaks of this request alone.
    observed.take();
    recapture.recaptureScreenTask("req-9", "chal-1", kBundle, c.expected, false, true);
    // The answer waits for the screenshot, which arrives on the main loop.
    if (c.visualOn) {
      EXPECT_TRUE(observed.take().empty());
    }
    fixture.desktop.loop.runUntilIdle();
    const std::vector<Json> answers = observed.take();
    ASSERT_EQ(answers.size(), 1u);
    // Only a captured answer carries the indicator time; a refusal lacks it even when a screenshot
    // did arrive, as with "window-b".
    EXPECT_EQ(answers[0].contains("screen_capture_indicator_shown_at"), !c.failure);
    if (c.failure) {
      EXPECT_EQ(answers[0]["failure_code"], *c.failure);
      EXPECT_FALSE(answers[0].contains("visual_context"));
    } else {
      EXPECT_EQ(answers[0]["status"], "captured");
      EXPECT_TRUE(answers[0].contains("visual_context"));
    }
  }
}

}  // namespace
}  // namespace zorvat
