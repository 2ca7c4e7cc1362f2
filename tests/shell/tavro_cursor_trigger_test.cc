// Tavro Cursor's trigger on virtual time: the gate, the debounce and the busy flag, the race of the
// conversation capture against its time-out, the capture summary and the events the host reads.

#include "shell/tavro_cursor_trigger.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "overlay/overlay_panel.h"
#include "overlay/overlay_sounds.h"
#include "platform/sim/sim_desktop.h"
#include "support/overlay_panel_rig.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/scripted_trigger_captures.h"

namespace zorvat {
namespace {

using AXContextReader::ContextCapture;
using testsupport::CapturedEvents;
using testsupport::ScriptedTriggerCaptures;

constexpr Pid kSlackPid = 501;
constexpr const char* kSlack = "com.tinyspeck.slackmacgap";

// The capture that most tests script. Its node counts all differ, so two of them swapped in the
// summary line would be noticed.
ContextCapture chatCapture() {
  // Characters and bytes differ on purpose: "Them: " is 6, the emoji 1 and " ok" 3, which gives
  // context_chars=10, while the text is 17 bytes long.
  ContextCapture c;
  // "👍🏽" is one user-perceived character of eight bytes.
  c.contextText = "Them: \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok";
  c.windowTitle = "Slack";  // only the application's own name: the header names the recipient
  c.headerName = "Dana Whitfield";
  c.visitedNodeCount = 40;
  c.textNodeCount = 12;
  c.positionedTextNodeCount = 10;
  c.listNodeCount = 1;
  c.composeFramePresent = true;
  c.threadAnchorSource = "focused_compose";
  c.captureOutcome = "captured";
  return c;
}

// The conversation read runs on the simulated workers and its time-out on the loop. A test chooses
// which one wins by calling runCapture() or by advancing the clock.
class CursorTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two screens side by side sharing the edge x = 1440, with different heights, so the point
    // tests can tell which screen is found and which height is used for the flip.
    desktop.world().setScreens(
        {Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0}, Screen{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 1.0}});
    desktop.world().addApplication(kSlackPid, kSlack, "Slack");
    desktop.world().activate(kSlackPid);
    desktop.loop.runUntilIdle();
  }

  // The events the trigger writes (other panels' own lines left out), with a marker where the
  // overlay opened its thinking bubble for a new request.
  std::vector<Json> triggerEvents() {
    // Empties the record as it reads, so each call returns only what came since the previous one.
    std::vector<Json> kept;
    for (Json& event : takeWithBubbles()) {
      const std::string type = event.value("type", "");
      const std::string msg = event.value("msg", "");
      // Keeps log lines whose message begins with "tavro_cursor"; events that are not logs stay,
      // whoever wrote them.
      if (type == "log" && msg.find("tavro_cursor") != 0) continue;
      kept.push_back(std::move(event));
    }
    return kept;
  }
  static bool isBubble(const Json& event) { return event == bubbleMarker(); }
  // An event type made up for these tests. It stands in the list beside real events so that the
  // order of bubble and writes can be checked.
  static Json bubbleMarker() { return Json::object({{"type", "thinking_bubble"}}); }
  // Every change of the overlay's face is heard at once; a thinking bubble for a request not seen
  // before goes into the sequence after the events written until then.
  void noteBubble() {
    const auto* thinking = std::get_if<PanelState::Thinking>(&overlay.state().value);
    // The view state can change several times for one request; remembering its id keeps the marker
    // to one per bubble.
    if (thinking == nullptr || thinking->requestId == bubbleRequest) return;
    bubbleRequest = thinking->requestId;
    for (Json& event : events.take()) sequence.push_back(std::move(event));
    sequence.push_back(bubbleMarker());
  }
  std::vector<Json> takeWithBubbles() {
    // `sequence` holds everything up to the last new bubble and `events` what came after it, so
    // appending in this order gives the true sequence.
    std::vector<Json> all = std::exchange(sequence, {});
    for (Json& event : events.take()) all.push_back(std::move(event));
    return all;
  }
  // Takes the list by value and returns the filtered copy, which lets a call to triggerEvents() be
  // passed straight in.
  static std::vector<Json> without(std::vector<Json> list, bool (*drop)(const Json&)) {
    std::erase_if(list, drop);
    return list;
  }
  // Unlike the action fixture's helper, this does not run the loop, so a test can destroy the
  // trigger or advance time while the request is still queued.
  void trigger(Point at = {700, 600}) { cursor.handleTrigger(at); }
  void runCapture() {
    // Workers first, then the loop: the read finishes on a worker, but its result is only handled
    // once the loop runs. Until a test calls this, the read counts as still going on.
    desktop.workers.runPending();
    desktop.loop.runUntilIdle();
  }

  SimDesktop desktop{SimTraceLines::kKeep};
  PlatformPorts ports = desktop.ports();
  AllowList allowList;
  CaptureSwitches switches;
  ScriptedTriggerCaptures captures{desktop.loop};
  testsupport::OverlayPanelRig rig{desktop};
  testsupport::RecordedOverlayEvents& events = rig.events;
  OverlayPanel& overlay = rig.overlay;
  OverlaySounds& sounds = rig.sounds;
  TavroCursorTrigger::Ports triggerPorts{
      .workspaceApps = ports.workspaceApps,
      .screens = ports.screens,
      .clock = ports.clock,
      .loop = ports.loop,
      .workers = ports.workers,
  };
  // The default switches and allow list let kSlack through, so tests that are not about the gate
  // set neither.
  TavroCursorTrigger cursor{triggerPorts, allowList, switches, captures, overlay, sounds, events.sink()};
  std::vector<Json> sequence;
  std::string bubbleRequest;
  // Declared after `sequence` and `bubbleRequest`, which its callback writes to. Members are
  // destroyed in reverse order, so the subscription goes before them.
  Subscription bubbles = overlay.observeViewState([this] { noteBubble(); });
};

TEST_F(CursorTriggerTest, ATriggerGoneBeforeItsRequestRunsTakesNoScreenshot) {
  auto early =
      std::make_unique<TavroCursorTrigger>(triggerPorts, allowList, switches, captures, overlay, sounds, events.sink());
  early->handleTrigger({700, 600});
  early.reset();
  desktop.loop.runUntilIdle();
  // The screenshot is the first thing a request asks for, also when the visual switches are
  // untouched, so zero calls means that the request never started.
  EXPECT_EQ(captures.screenshotCalls, 0);
}

// Where a request is when its trigger goes: whatever answers afterwards (the screenshot, the
// conversation capture, its time-out) reaches nothing and writes nothing.
enum class GoneWhile { screenshotOut, conversationOut, visualConversationOut };

class CursorTriggerGoneTest : public CursorTriggerTest, public ::testing::WithParamInterface<GoneWhile> {};

TEST_P(CursorTriggerGoneTest, NothingAnswersATriggerThatIsGone) {
  const GoneWhile moment = GetParam();
  // Chooses how far the request gets. A held screenshot stops it at the first stage; an answered
  // one takes it to the visual path's read; none at all takes it to the conversation path's.
  captures.holdScreenshots = moment == GoneWhile::screenshotOut;
  if (moment == GoneWhile::visualConversationOut) captures.screenshot = MacActiveWindowScreenshot{};
  captures.conversation = [] { return chatCapture(); };
  auto early =
      std::make_unique<TavroCursorTrigger>(triggerPorts, allowList, switches, captures, overlay, sounds, events.sink());
  early->handleTrigger({700, 600});
  // Runs the loop but not the workers, so in the two conversation cases the read is still pending
  // when the trigger is destroyed.
  desktop.loop.runUntilIdle();
  EXPECT_EQ(captures.screenshotCalls.load(), 1);
  takeWithBubbles();
  early.reset();

  // Only the screenshotOut case has held answers; for the other two this loop does nothing.
  for (auto& done : captures.heldScreenshots) done(MacActiveWindowScreenshot{});
  runCapture();
  // Longer than both time-outs, 350 ms on the visual path and 1500 ms on the conversation path, so
  // a timer left behind would have fired.
  desktop.loop.advance(5000);
  EXPECT_EQ(takeWithBubbles(), std::vector<Json>{});
}

INSTANTIATE_TEST_SUITE_P(Moments, CursorTriggerGoneTest,
                         ::testing::Values(GoneWhile::screenshotOut, GoneWhile::conversationOut,
                                           GoneWhile::visualConversationOut));

TEST_F(CursorTriggerTest, TheConversationPathLogsTheSummaryThenWritesTheMouseEvent) {
  captures.conversation = [this] {
    // The clock moves inside the read itself, which is where elapsed_ms=40 in the summary and in
    // the diagnostics comes from.
    desktop.loop.manualClock().advanceNanos(40'000'000);  // the application takes 40 ms
    return chatCapture();
  };
  trigger();
  // Runs the request up to the queued read: the screenshot comes back empty and the bubble opens.
  // The read itself waits for runCapture().
  desktop.loop.runUntilIdle();
  runCapture();

  const std::vector<Json> written = triggerEvents();
  ASSERT_EQ(written.size(), 3u) << Json(written).dump();
  EXPECT_TRUE(isBubble(written[0]));  // the bubble opens before the capture
  EXPECT_EQ(testsupport::traceOf(desktop, SimTraceEvent::kSoundCue),
            (std::vector<Json>{Json{{"pitch_cents", 900.0}, {"volume", 0.3}}}));  // the raised cue with it
  const Json& summary = written[1];
  const Json& mouse = written[2];
  ASSERT_EQ(mouse.value("type", ""), "mouse_event");
  // The id is new for each request, so it is taken from the mouse event and put into the expected
  // summary. That also proves both carry the same one.
  const std::string requestId = mouse.value("request_id", "");
  EXPECT_TRUE(isUuidText(requestId));
  EXPECT_EQ(summary, testsupport::logEvent(
                         "info", "tavro_cursor_context_capture request_id=" + requestId +
                                     " bundle_id=com.tinyspeck.slackmacgap elapsed_ms=40 timed_out=false"
                                     " context_chars=10 window_title_present=true header_present=true"
                                     " visited_nodes=40 text_nodes=12 positioned_text_nodes=10 list_nodes=1"
                                     " compose_frame_present=true ax_tree_activation_attempted=false"
                                     " ax_tree_activation_succeeded=false ax_manual_accessibility_result=not_attempted"
                                     " ax_enhanced_user_interface_result=not_attempted"
                                     " thread_anchor_source=focused_compose capture_outcome=captured"));
  EXPECT_EQ(mouse.value("bundle_id", ""), kSlack);
  EXPECT_EQ(mouse.value("pid", 0), kSlackPid);
  // Flipped on the main screen's height: 900 - 600 = 300.
  EXPECT_EQ(mouse["point"], Json::parse(R"({"x":700,"y":300})"));
  EXPECT_EQ(mouse.value("screen_id", -1), 0);
  EXPECT_EQ(mouse.value("context_text", ""), *chatCapture().contextText);
  EXPECT_EQ(mouse.value("recipient_name", ""), "Dana Whitfield");
  const Json& d = mouse["capture_diagnostics"];
  // The fallback values here and on the next line are wrong on purpose, so a missing key fails the
  // check instead of passing as the expected value.
  EXPECT_EQ(d.value("elapsed_ms", -1), 40);
  EXPECT_EQ(d.value("timed_out", true), false);
  EXPECT_EQ(d.value("capture_outcome", ""), "captured");
  EXPECT_EQ(d.value("thread_anchor_source", ""), "focused_compose");
  EXPECT_EQ(captures.conversationMaxChars.load(), 4000);
  // The read has returned, so the trigger is free again.
  EXPECT_FALSE(cursor.captureInProgress());
}

TEST_F(CursorTriggerTest, ASlowCaptureTimesOutAndKeepsTheNextTriggerBusyUntilItReturns) {
  captures.conversation = [] { return chatCapture(); };
  trigger();
  // The read is never run, so only the clock can end the request: nothing is written at 1499 ms,
  // and both events come at 1500.
  desktop.loop.advance(1499);
  EXPECT_TRUE(without(triggerEvents(), isBubble).empty());
  desktop.loop.advance(1);
  std::vector<Json> written = without(triggerEvents(), isBubble);
  ASSERT_EQ(written.size(), 2u);
  const std::string requestId = written[1].value("request_id", "");
  // A time-out is logged at "warn", not "info", and has the same items as a finished capture, with
  // zeros, false values and "none" where nothing was read.
  EXPECT_EQ(written[0],
            testsupport::logEvent("warn",
                                  "tavro_cursor_context_capture request_id=" + requestId +
                                      " bundle_id=com.tinyspeck.slackmacgap elapsed_ms=1500 timed_out=true"
                                      " context_chars=0 window_title_present=false header_present=false"
                                      " visited_nodes=0 text_nodes=0 positioned_text_nodes=0 list_nodes=0"
                                      " compose_frame_present=false ax_tree_activation_attempted=false"
                                      " ax_tree_activation_succeeded=false ax_manual_accessibility_result=not_attempted"
                                      " ax_enhanced_user_interface_result=not_attempted thread_anchor_source=none"
                                      " capture_outcome=timeout"));
  const Json& mouse = written[1];
  // The fields are left out altogether, not sent empty, when the capture timed out.
  EXPECT_FALSE(mouse.contains("context_text"));
  EXPECT_FALSE(mouse.contains("recipient_name"));
  EXPECT_EQ(mouse["capture_diagnostics"].value("capture_outcome", ""), "timeout");
  EXPECT_EQ(mouse["capture_diagnostics"].value("timed_out", false), true);
  EXPECT_EQ(mouse["capture_diagnostics"].value("elapsed_ms", 0), 1500);

  // The read still runs: a further trigger is refused as busy, and says so.
  desktop.loop.advance(200);
  trigger();
  desktop.loop.runUntilIdle();
  EXPECT_EQ(triggerEvents(), std::vector<Json>{testsupport::logEvent(
                                 "warn", "tavro_cursor_capture_suppressed_busy bundle_id=com.tinyspeck.slackmacgap")});
  // Still one: the busy check comes before the screenshot is asked for.
  EXPECT_EQ(captures.screenshotCalls.load(), 1);

  // The late capture is dropped; its return frees the trigger.
  runCapture();
  EXPECT_TRUE(triggerEvents().empty());
  EXPECT_FALSE(cursor.captureInProgress());
  // Needed because the refused trigger started a new debounce interval of its own.
  desktop.loop.advance(200);
  trigger();
  desktop.loop.runUntilIdle();
  EXPECT_EQ(captures.screenshotCalls.load(), 2);
  // The new request's read has not run yet, so the trigger is busy once more.
  EXPECT_TRUE(cursor.captureInProgress());
}

TEST_F(CursorTriggerTest, ATriggerRefusedAsBusyStillStartsANewDebounceInterval) {
  struct Step {
    std::int64_t atMs;
    bool busyWarning;
  };
  // 0 is accepted and stays busy (its capture never runs); 100 is debounced silently; 130 passes
  // the debounce and is refused as busy; 200 is only 70 ms after that refusal, so it is debounced.
  const std::vector<Step> steps = {{0, false}, {100, false}, {130, true}, {200, false}, {260, true}};
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  for (const Step& step : steps) {
    // Sets absolute times from a common start. The last step, 260 ms, is well before the 1500 ms
    // time-out, so the first request stays busy throughout.
    desktop.loop.manualClock().setUptimeMillis(start + step.atMs);
    trigger();
    desktop.loop.runUntilIdle();
    // The accepted first trigger opens a bubble; its marker is dropped so that only the busy
    // warnings are counted.
    const std::vector<Json> written = without(triggerEvents(), isBubble);
    EXPECT_EQ(written.size(), step.busyWarning ? 1u : 0u) << "at " << step.atMs;
  }
  EXPECT_EQ(captures.screenshotCalls.load(), 1);
}

// bundleId is optional because an application may have none at all, which the gate treats as a
// case of its own.
struct GateCase {
  const char* name;
  std::optional<std::string> bundleId;
  bool allowListOn;
  bool emptyListed;  // the allow list also holds the empty bundle id
  bool visualDraft;
  bool passes;
};

class CursorTriggerGateTest : public CursorTriggerTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(CursorTriggerGateTest, WhoMayBeCaptured) {
  const GateCase& c = GetParam();
  desktop.world().addApplication(777, c.bundleId, "Other");
  desktop.world().activate(777);
  desktop.loop.runUntilIdle();
  allowList.isEnabled = c.allowListOn;
  if (c.emptyListed) allowList.current.insert("");
  // Only visualDraft is switched here, and it is enough to let an unlisted application through.
  // The action trigger's gate rows turn on visual observation along with it.
  switches.visualDraft = c.visualDraft;
  trigger();
  desktop.loop.runUntilIdle();
  EXPECT_EQ(captures.screenshotCalls.load(), c.passes ? 1 : 0);
  // The workers are not run, so a request that passed is still in progress at this point.
  EXPECT_EQ(cursor.captureInProgress(), c.passes);
  if (!c.passes) {
    // A refusal by the gate is silent, unlike one by the busy flag, which logs a warning.
    EXPECT_TRUE(triggerEvents().empty());
  }
}

// Ids are compared with their case, so com.hnc.discord is refused. Turning the list off refuses
// listed applications instead of admitting everyone, and an application without a bundle id is
// refused even with visual drafts on.
INSTANTIATE_TEST_SUITE_P(
    Gate, CursorTriggerGateTest,
    ::testing::Values(GateCase{"Listed", "com.hnc.Discord", true, false, false, true},
                      GateCase{"ListedCaseDiffers", "com.hnc.discord", true, false, false, false},
                      GateCase{"ListedWithListOff", "com.hnc.Discord", false, false, false, false},
                      GateCase{"UnlistedWithVisualDrafts", "com.example.notes", true, false, true, true},
                      GateCase{"Unlisted", "com.example.notes", true, false, false, false},
                      GateCase{"EmptyBundleListed", "", true, true, false, false},
                      GateCase{"EmptyBundleWithVisualDrafts", "", true, false, true, true},
                      GateCase{"NoBundleWithVisualDrafts", std::nullopt, true, false, true, false}),
    [](const auto& gate) { return std::string(gate.param.name); });

TEST_F(CursorTriggerTest, NoFrontmostApplicationDoesNothing) {
  // Clears the front application in the model directly, leaving the trigger no process to capture.
  desktop.world().withModel([](SimDesktopModel& model) { model.frontmost.reset(); });
  trigger();
  desktop.loop.runUntilIdle();
  EXPECT_EQ(captures.screenshotCalls.load(), 0);
  EXPECT_FALSE(cursor.captureInProgress());
}

// `at` is the point as the trigger receives it, `flipped` the one the event must carry.
struct PointCase {
  Point at;
  Point flipped;
  std::int64_t screenId;
};

class CursorTriggerPointTest : public CursorTriggerTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(CursorTriggerPointTest, ThePointIsFlippedOnTheMainScreenAndTheScreenFound) {
  const PointCase& c = GetParam();
  trigger(c.at);
  // Lets the read time out instead of running it; the mouse event is written either way and
  // carries the point.
  desktop.loop.advance(1500);
  const std::vector<Json> written = without(triggerEvents(), isBubble);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1]["point"], Json::object({{"x", c.flipped.x}, {"y", c.flipped.y}}));
  EXPECT_EQ(written[1].value("screen_id", -1), c.screenId);
}

// The flip uses the main screen's 900 even for points on the other one: 900 - 1000 = -100 on the
// second screen, 900 - 50 = 850 for the last row. That last point lies on neither screen and is
// given screen 0.
INSTANTIATE_TEST_SUITE_P(Points, CursorTriggerPointTest,
                         ::testing::Values(PointCase{{700, 600}, {700, 300}, 0},
                                           PointCase{{2000, 1000}, {2000, -100}, 1},
                                           PointCase{{1440, 900}, {1440, 0}, 0},  // a shared edge: the first screen
                                           PointCase{{-50, 50}, {-50, 850}, 0}));

TEST_F(CursorTriggerTest, AScreenshotSendsTheVisualDraftWithTheShortCapture) {
  MacActiveWindowScreenshot shot;
  shot.imageDataUrl = "data:image/png;base64,AAAA";
  shot.mimeType = "image/png";
  shot.appId = kSlack;
  captures.screenshot = shot;
  ContextCapture titled = chatCapture();
  // Here the title is more than the application's name, so it wins over the header, which holds a
  // different name to make the choice visible.
  titled.windowTitle = "Dana Whitfield";
  titled.headerName = "Someone Else";
  captures.conversation = [titled] { return titled; };

  trigger();
  desktop.loop.runUntilIdle();
  EXPECT_TRUE(triggerEvents().empty());  // no bubble before the capture on this path
  runCapture();
  const std::vector<Json> written = triggerEvents();
  // Just the bubble and the draft event: this path writes no capture summary to the log.
  ASSERT_EQ(written.size(), 2u) << Json(written).dump();
  EXPECT_TRUE(isBubble(written[0]));
  const Json& visual = written[1];
  EXPECT_EQ(visual.value("type", ""), "visual_draft_trigger");
  EXPECT_EQ(visual.value("context_text", ""), *titled.contextText);
  EXPECT_EQ(visual.value("recipient_name", ""), "Dana Whitfield");
  EXPECT_TRUE(visual.contains("visual_context"));
  EXPECT_FALSE(visual.contains("capture_diagnostics"));
}

TEST_F(CursorTriggerTest, TheVisualPathGivesUpOnTheConversationAfter350Milliseconds) {
  // Even a screenshot with no fields filled in selects the visual path; what counts is that one
  // came back.
  captures.screenshot = MacActiveWindowScreenshot{};
  trigger();
  desktop.loop.advance(349);
  EXPECT_TRUE(without(triggerEvents(), isBubble).empty());
  desktop.loop.advance(1);
  const std::vector<Json> written = without(triggerEvents(), isBubble);
  // One event and no summary or warning, although the read timed out. The draft still goes out,
  // with the conversation fields left out.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].value("type", ""), "visual_draft_trigger");
  EXPECT_FALSE(written[0].contains("context_text"));
  EXPECT_FALSE(written[0].contains("recipient_name"));
  // Giving up on the answer does not free the trigger, which keeps a second read from starting
  // while the first is still running.
  EXPECT_TRUE(cursor.captureInProgress());  // until the read itself returns
  runCapture();
  EXPECT_FALSE(cursor.captureInProgress());
}

TEST(CursorCaptureSummaryTest, AlwaysNineteenItemsInOrder) {
  ContextCaptureResult result{chatCapture(), false, 7};
  // Only the attempt is set. The success flag keeps its default, so the last check sees true and
  // false side by side and would notice a swap.
  result.capture.accessibilityTreeActivationAttempted = true;
  result.capture.manualAccessibilityResult = "success";
  result.capture.enhancedUserInterfaceResult = "attribute_unsupported";
  const std::string line = cursorCaptureSummary("R", "B", result);
  std::vector<std::string> keys;
  // Splits the line at single spaces, so a value containing a space would show up as an extra key.
  // The loop ends when the last item finds no further space.
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = line.find(' ', at);
    const std::string item = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // The leading tag has no "=", so find() returns npos and the whole word is kept as its key.
    keys.push_back(item.substr(0, item.find('=')));
    at = next == std::string::npos ? next : next + 1;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "tavro_cursor_context_capture", "request_id", "bundle_id", "elapsed_ms", "timed_out",
                      "context_chars", "window_title_present", "header_present", "visited_nodes", "text_nodes",
                      "positioned_text_nodes", "list_nodes", "compose_frame_present", "ax_tree_activation_attempted",
                      "ax_tree_activation_succeeded", "ax_manual_accessibility_result",
                      "ax_enhanced_user_interface_result", "thread_anchor_source", "capture_outcome"}));
  // The spaces at both ends of the searched text make the first key and the last value match as
  // whole items, not as parts of longer ones.
  EXPECT_NE(
      line.find(" ax_tree_activation_attempted=true ax_tree_activation_succeeded=false"
                " ax_manual_accessibility_result=success ax_enhanced_user_interface_result=attribute_unsupported "),
      std::string::npos);
}

}  // namespace
}  // namespace zorvat
