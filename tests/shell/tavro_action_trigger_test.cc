// Tavro Action's trigger on virtual time: the switch, the gate, the input-composition check before
// the debounce, the capture switches deciding what "action_trigger" carries, the dock's capturing
// phase with its indicator time, and the bubble when nothing was captured.

#include "shell/tavro_action_trigger.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/overlay_panel.h"
#include "platform/sim/sim_desktop.h"
#include "shell/event_tap.h"
#include "support/fixed_width_text_measurer.h"
#include "support/overlay_panel_rig.h"
#include "support/overlay_process_fixture.h"
#include "support/scripted_trigger_captures.h"
#include "ui/font_library.h"
#include "windows/screen_action_dock_panel.h"

namespace zorvat {
namespace {

using testsupport::CapturedEvents;
using testsupport::ScriptedTriggerCaptures;

// SetUp registers this process under kSlack and makes it the front application, so every test that
// activates no other one captures it.
constexpr Pid kPid = 612;
constexpr const char* kSlack = "com.tinyspeck.slackmacgap";

// The window title is only the application's name, so the recipient has to come from headerName.
// Identity and fingerprint use different letters, so mixing up the two in the destination would
// fail a comparison.
AXContextReader::FinalPasteSnapshot chatSnapshot() {
  AXContextReader::FinalPasteSnapshot s;
  s.contextText = "Them: lunch?\nYou: sure";
  s.windowTitle = "Slack";
  s.headerName = "Dana Whitfield";
  s.windowIdentity = std::string(64, 'a');
  s.controlFingerprint = std::string(64, 'b');
  s.controlRole = "AXTextArea";
  return s;
}

// The fixture wires a real trigger, dock and overlay to a simulated desktop and scripted captures.
// Tests set `switches` and `captures` first, then call trigger() and read what reached `events`.
class ActionTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.world().setScreens({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0}});
    desktop.world().addApplication(kPid, kSlack, "Slack");
    desktop.world().activate(kPid);
    desktop.loop.runUntilIdle();
    // The second argument is the switch that lets action triggers through;
    // OffUntilTheHostSwitchesItOn passes false there and gets nothing.
    tap.updateActionHotkey(std::nullopt, true, false);
    captures.snapshot = chatSnapshot();
  }

  // Handling a trigger only queues its capture on the loop, so the loop has to run before the
  // event can be read. The clock is not advanced here: two calls in a row happen at the same
  // instant as far as the debounce is concerned.
  void trigger() {
    action.handleActionTrigger(Point{300, 200});
    desktop.loop.runUntilIdle();
  }
  // Several writers share one event record, so tests pick out the type they are about. Order is
  // kept, and an event without a type counts as having an empty one instead of throwing.
  std::vector<Json> ofType(const std::vector<Json>& list, const char* type) {
    std::vector<Json> kept;
    for (const Json& event : list) {
      if (event.value("type", "") == type) kept.push_back(event);
    }
    return kept;
  }
  // How often the dock's panel was brought in front.
  int dockOrderedIn() {
    // Counts over the whole trace since the desktop was built, not since the last trigger, so it
    // suits tests that trigger once.
    int count = 0;
    for (const Json& line : desktop.world().traceLines()) {
      if (line.value("event", "") == "panel_ordered_in" && line.value("panel", "") == "dock") ++count;
    }
    return count;
  }
  // The overlay shows the action's thinking bubble for that request.
  bool showsActionBubble(const std::string& requestId) const {
    // The request id alone would not do: the view state must also be flagged as an action, be of
    // the thinking kind and be visible on screen.
    return overlay.state() == PanelState{PanelState::Thinking{requestId}} && overlay.viewState().isAction() &&
           overlay.viewState().kind() == OverlayState::Kind::thinking() && overlay.isVisible();
  }
  static int logs(const std::vector<Json>& list, const char* msg) {
    int count = 0;
    for (const Json& event : list) {
      if (event.value("type", "") == "log" && event.value("msg", "") == msg) ++count;
    }
    return count;
  }

  // Trace lines have to be kept, because dockOrderedIn() finds the dock's appearances in them.
  SimDesktop desktop{SimTraceLines::kKeep};
  testsupport::OverlayPanelRig rig{desktop};
  // Tap, dock and trigger all write through this record's sink, so one take() returns the events
  // of all three, and empties the record for the next step.
  testsupport::RecordedOverlayEvents& events = rig.events;
  PlatformPorts ports = desktop.ports();
  EventTapService tap{
      {.eventTap = ports.eventTap, .permissions = ports.permissions, .clock = ports.clock, .screens = ports.screens},
      events.sink()};
  // Left at its defaults, which the tests rely on to list both kSlack and com.hnc.Discord.
  AllowList allowList;
  CaptureSwitches switches;
  ScriptedTriggerCaptures captures{desktop.loop};
  OverlayPanel& overlay = rig.overlay;
  testsupport::FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  TypingPanels typing;
  ScreenActionDockPanel dock{
      PanelServices::of(ports, measurer, fonts, typing),
      {.workspaceApps = ports.workspaceApps, .pasteboard = ports.pasteboard, .clock = ports.clock},
      events.sink()};
  TavroActionTrigger::Ports triggerPorts{
      .workspaceApps = ports.workspaceApps,
      .screens = ports.screens,
      .clock = ports.clock,
      .loop = ports.loop,
  };
  // Built after everything it is given, and so destroyed before it. Tests change `switches` and
  // `captures` after this line and expect the trigger to see the new values.
  TavroActionTrigger action{triggerPorts, tap, allowList, switches, captures, dock, overlay, events.sink()};
};

TEST_F(ActionTriggerTest, OffUntilTheHostSwitchesItOn) {
  tap.updateActionHotkey(std::nullopt, false, false);
  trigger();
  EXPECT_TRUE(events.take().empty());
  EXPECT_TRUE(captures.snapshotMaxChars.empty());
}

// The trigger is destroyed between queueing its request and the loop running it. The queued work
// must notice that and stop before it asks for a snapshot.
TEST_F(ActionTriggerTest, ATriggerGoneBeforeItsRequestRunsCapturesNothing) {
  auto early = std::make_unique<TavroActionTrigger>(triggerPorts, tap, allowList, switches, captures, dock, overlay,
                                                    events.sink());
  early->handleActionTrigger(Point{300, 200});
  early.reset();
  desktop.loop.runUntilIdle();
  EXPECT_TRUE(captures.snapshotMaxChars.empty());
}

TEST_F(ActionTriggerTest, AScreenshotAnsweredAfterTheTriggerIsGoneWritesNothing) {
  // A screenshot is only asked for with both visual switches on; with either one off there would
  // be no held answer to deliver late.
  switches.workspaceVisualObservation = true;
  switches.visualDraft = true;
  captures.holdScreenshots = true;
  auto early = std::make_unique<TavroActionTrigger>(triggerPorts, tap, allowList, switches, captures, dock, overlay,
                                                    events.sink());
  early->handleActionTrigger(Point{300, 200});
  desktop.loop.runUntilIdle();
  ASSERT_EQ(captures.heldScreenshots.size(), 1u);
  // Throws away what was written while the trigger was alive, so the final comparison sees only
  // what the late answer causes.
  events.take();
  early.reset();
  // An empty answer is the telling one: for a living trigger it opens the bubble (see the
  // NoScreenshot row), so a missing lifetime check would show up here.
  captures.heldScreenshots[0](std::nullopt);
  desktop.loop.runUntilIdle();
  EXPECT_EQ(events.take(), std::vector<Json>{});
  EXPECT_FALSE(overlay.isVisible()) << "no bubble for a request whose trigger is gone";
}

TEST_F(ActionTriggerTest, AnInputCompositionOnlyLogsAndDoesNotCountForTheDebounce) {
  // The composition check comes before the debounce, so this refused trigger leaves no time stamp
  // behind. If it did, the second trigger, at the same instant, would be swallowed.
  captures.composing = true;
  trigger();
  EXPECT_EQ(events.take(), std::vector<Json>{testsupport::logEvent("info", "tavro_action_suppressed_ime")});
  EXPECT_TRUE(captures.snapshotMaxChars.empty());

  // At the same instant, once the composition is over, the trigger passes the debounce.
  captures.composing = false;
  trigger();
  EXPECT_EQ(ofType(events.take(), "action_trigger").size(), 1u);
}

TEST_F(ActionTriggerTest, TriggersWithin120MillisecondsAreDebouncedButThereIsNoBusyFlag) {
  trigger();
  desktop.loop.advance(119);
  trigger();
  EXPECT_EQ(ofType(events.take(), "action_trigger").size(), 1u);
  // Now 120 ms after the accepted trigger but 1 ms after the refused one. Passing here shows that
  // the interval is open at exactly 120 and that a debounced trigger does not restart it.
  desktop.loop.advance(1);
  trigger();
  EXPECT_EQ(ofType(events.take(), "action_trigger").size(), 1u);
}

// The first three flags set the switches, and the two "taken" flags decide what the scripted
// captures answer if they are asked. The rest is what must follow.
struct SwitchCase {
  const char* name;
  bool visualObservation;
  bool visualDraft;
  bool screenObservation;
  bool screenshotTaken;
  bool semanticTaken;
  // What the event and the panels show.
  bool screenshot;
  bool accessibilityFields;
  bool indicator;
  // Counts requests, not successes: NoSemantic expects 1 although nothing comes back.
  int semanticCalls;
  // True when no picture or semantic capture came back, whether it was never asked for or came
  // back with nothing.
  bool bubble;
};

class ActionTriggerSwitchTest : public ActionTriggerTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ActionTriggerSwitchTest, WhatTheEventCarries) {
  const SwitchCase& c = GetParam();
  switches.workspaceVisualObservation = c.visualObservation;
  switches.visualDraft = c.visualDraft;
  switches.workspaceObservation = c.screenObservation;
  if (c.screenshotTaken) {
    MacActiveWindowScreenshot shot;
    shot.imageDataUrl = "data:image/png;base64,AAAA";
    captures.screenshot = shot;
  }
  if (c.semanticTaken) captures.semantic = AXActiveWindowSemanticCapture{};

  trigger();
  const std::vector<Json> seen = events.take();
  const std::vector<Json> triggers = ofType(seen, "action_trigger");
  ASSERT_EQ(triggers.size(), 1u) << Json(seen).dump();
  const Json& event = triggers[0];
  EXPECT_EQ(event.value("bundle_id", ""), kSlack);
  EXPECT_EQ(event.value("pid", 0), kPid);
  // The y axis is flipped on the 900-point-high screen: 900 - 200 = 700, with x unchanged.
  EXPECT_EQ(event["point"], Json::parse(R"({"x":300,"y":700})"));
  EXPECT_EQ(event.contains("visual_context"), c.screenshot);
  EXPECT_EQ(event.contains("context_text"), c.accessibilityFields);
  EXPECT_EQ(event.contains("recipient_name"), c.accessibilityFields);
  EXPECT_EQ(event.contains("destination"), c.accessibilityFields);
  EXPECT_EQ(event.contains("screen_capture_indicator_shown_at"), c.indicator);
  // The dock showed the capture, with the front application's name.
  EXPECT_EQ(dockOrderedIn(), c.indicator ? 1 : 0);
  if (c.indicator) {
    EXPECT_EQ(dock.state().phase(), ScreenActionDockPhase::capturing);
    EXPECT_EQ(dock.state().appLabel(), "Slack");
  }
  EXPECT_EQ(showsActionBubble(event.value("request_id", "")), c.bubble);
  // A capture that came back with nothing closes the dock it opened; the bubble stands in.
  EXPECT_EQ(dock.currentRequestId().has_value(), c.indicator && !c.bubble);
  EXPECT_EQ(static_cast<int>(captures.semanticCalls.size()), c.semanticCalls);
  // Depends on the switches alone. In VisualWithoutDrafts a screenshot is ready, yet it must not
  // be requested.
  EXPECT_EQ(captures.screenshotCalls.load(), c.visualObservation && c.visualDraft ? 1 : 0);
  if (c.accessibilityFields) {
    EXPECT_EQ(event.value("recipient_name", ""), "Dana Whitfield");  // the title is only the app's name
    // Comparing the whole list checks both the 4000-character limit and that the snapshot was read
    // exactly once.
    EXPECT_EQ(captures.snapshotMaxChars, std::vector<std::int64_t>{4000});
  }
}

// With both visual switches on, the screenshot path is final: ScreenshotTakenObservationIgnored
// makes no semantic call although one is ready, and NoScreenshot does not fall back to the
// accessibility fields.
INSTANTIATE_TEST_SUITE_P(
    Switches, ActionTriggerSwitchTest,
    ::testing::Values(SwitchCase{"ScreenshotTaken", true, true, false, true, false, true, false, true, 0, false},
                      SwitchCase{"ScreenshotTakenObservationIgnored", true, true, true, true, true, true, false, true,
                                 0, false},
                      SwitchCase{"NoScreenshot", true, true, false, false, false, false, false, true, 0, true},
                      SwitchCase{"SemanticTaken", false, false, true, false, true, false, true, true, 1, false},
                      SwitchCase{"NoSemantic", false, false, true, false, false, false, true, true, 1, true},
                      SwitchCase{"BothOff", false, false, false, false, false, false, true, false, 0, true},
                      // Visual observation needs visual drafts too.
                      SwitchCase{"VisualWithoutDrafts", true, false, false, true, false, false, true, false, 0, true}),
    [](const auto& switchCase) { return std::string(switchCase.param.name); });

TEST_F(ActionTriggerTest, TheSemanticSnapshotIsAskedWithItsLimits) {
  switches.workspaceObservation = true;
  trigger();
  // Stops the test before the first call is indexed. No semantic capture is scripted, but the
  // request and its limits are recorded all the same.
  ASSERT_EQ(captures.semanticCalls.size(), 1u);
  const auto& call = captures.semanticCalls[0];
  EXPECT_EQ(call.pid, kPid);
  EXPECT_EQ(call.bundleId, kSlack);
  EXPECT_EQ(call.maxElements, 96);
  EXPECT_EQ(call.maxTextCharacters, 12000);
  EXPECT_EQ(call.maxCaptureDurationMs, 250);
}

TEST_F(ActionTriggerTest, TheDestinationDescribesTheSnapshot) {
  trigger();
  const std::vector<Json> triggers = ofType(events.take(), "action_trigger");
  ASSERT_EQ(triggers.size(), 1u);
  const Json& destination = triggers[0]["destination"];
  EXPECT_EQ(destination["process_id"], kPid);
  EXPECT_EQ(destination["window"]["identity"], std::string(64, 'a'));
  EXPECT_EQ(destination["control"]["fingerprint"], std::string(64, 'b'));
  EXPECT_EQ(triggers[0].value("context_text", ""), "Them: lunch?\nYou: sure");

  // Without a window identity there is no destination, but the text still goes.
  captures.snapshot.windowIdentity.reset();
  // Moves past the 120 ms debounce; without it the second trigger would write no event.
  desktop.loop.advance(200);
  trigger();
  const std::vector<Json> second = ofType(events.take(), "action_trigger");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FALSE(second[0].contains("destination"));
  EXPECT_TRUE(second[0].contains("context_text"));
}

TEST_F(ActionTriggerTest, TheIndicatorTimeIsTheDocksMomentToTheMillisecond) {
  switches.workspaceObservation = true;
  // The fixed wall time ends in 042 ms, so the expected text also shows that the milliseconds keep
  // their leading zero.
  desktop.loop.manualClock().setWallMillis(1'738'314'307'042);
  trigger();
  const std::vector<Json> triggers = ofType(events.take(), "action_trigger");
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].value("screen_capture_indicator_shown_at", ""), "2025-01-31T09:05:07.042Z");
}

TEST_F(ActionTriggerTest, ADockTakenOverByAnotherRequestStaysOpen) {
  switches.workspaceObservation = true;
  // Calls the handler directly, not through trigger(), to get in between: the other request takes
  // the dock while this one's capture is still queued.
  action.handleActionTrigger(Point{300, 200});
  dock.showCapturing("ANOTHER-REQUEST", 0, "Slack");
  desktop.loop.runUntilIdle();
  // No semantic capture is scripted, so the action's request ends with nothing and would close its
  // dock. It may do so only while the dock still shows its own request id.
  EXPECT_EQ(dock.currentRequestId(), "ANOTHER-REQUEST");
  EXPECT_TRUE(showsActionBubble(ofType(events.take(), "action_trigger").at(0).value("request_id", "")));
}

struct ActionGateCase {
  const char* name;
  const char* bundleId;
  bool visual;  // visual observation and visual drafts
  bool passes;
};

class ActionTriggerGateTest : public ActionTriggerTest, public ::testing::WithParamInterface<ActionGateCase> {};

TEST_P(ActionTriggerGateTest, WhoMayBeCaptured) {
  const ActionGateCase& c = GetParam();
  desktop.world().addApplication(900, std::string(c.bundleId), "Other");
  desktop.world().activate(900);
  desktop.loop.runUntilIdle();
  // On in every row, to show that screen observation by itself does not open the gate for an
  // application outside the allow list.
  switches.workspaceObservation = true;
  switches.workspaceVisualObservation = c.visual;
  switches.visualDraft = c.visual;
  trigger();
  EXPECT_EQ(ofType(events.take(), "action_trigger").size(), c.passes ? 1u : 0u);
}

// com.example.notes is the pair to compare: refused with screen observation only, let through once
// both visual switches are on.
INSTANTIATE_TEST_SUITE_P(
    Gate, ActionTriggerGateTest,
    ::testing::Values(ActionGateCase{"Listed", "com.hnc.Discord", false, true},
                      ActionGateCase{"UnlistedWithScreenObservation", "com.example.notes", false, false},
                      ActionGateCase{"UnlistedWithVisualObservation", "com.example.notes", true, true},
                      ActionGateCase{"EmptyBundle", "", false, false},
                      ActionGateCase{"EmptyBundleWithVisualObservation", "", true, true}),
    [](const auto& gate) { return std::string(gate.param.name); });

}  // namespace
}  // namespace zorvat
