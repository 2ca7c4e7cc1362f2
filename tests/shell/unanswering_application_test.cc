// The overlay process in front of an application that answers every accessibility read after 2.5 s
// with a messaging time-out of 20 s (the shipped scene hung_chat.json), in virtual time: opening a
// request holds no main thread (its look runs on a worker), the cursor trigger answers with the time-out capture
// when its limit has passed, its busy flag stays on until the slow read has returned (which it does
// by the request's limit, whatever the application's time-out), host commands keep being answered,
// and no task of the action trigger holds the main loop longer than one budget, with an
// application that does not answer or answers every read late.

#include "support/unanswering_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "observation/budgeted_accessibility.h"
#include "overlay/overlay_panel.h"
#include "support/key_routing_fixture.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::logEvent;
using C = OverlayCommand;

constexpr const char* kBusy = "tavro_cursor_capture_suppressed_busy bundle_id=com.apple.MobileSMS";
constexpr const char* kNoCandidate = "synthesize_cursor_selection ignored: no candidate visible";

class UnansweringApplicationTest : public testsupport::KeyRoutingTest {
 protected:
  void SetUp() override {
    testsupport::buildSceneText(desktop(), testsupport::shippedScene("hung_chat.json").dump());
    KeyRoutingTest::SetUp();
    if (HasFatalFailure()) return;
    command(voiceAndActionOn());
    overlay_.events.clear();
  }

  std::int64_t now() { return loop().clock().uptimeMillis(); }
  // Runs a command without letting the loop run the work it posts.
  void send(OverlayCommand::Value value) {
    loop().runAsTask([&] { dispatchHostCommand(process(), OverlayCommand{std::move(value)}); });
  }
  // What the helper wrote since the last look, the capture on its worker left waiting.
  std::vector<Json> written() {
    loop().runUntilIdle();
    return overlay_.events.take();
  }
};

TEST_F(UnansweringApplicationTest, TheCursorTriggerAnswersAtTheLimitAfterOneLookAndStaysBusyUntilTheReadReturns) {
  const std::int64_t start = now();
  send(C::SynthesizeCursorTrigger{});
  send(C::SynthesizeCursorTrigger{});  // at the same instant: debounced without a word
  EXPECT_TRUE(written().empty());
  ASSERT_EQ(desktop().workers.runPending(), 1u) << "the screenshot, which this system cannot take";
  EXPECT_TRUE(written().empty());
  // Opening the request left its look at the focus and the paste destination to a worker.
  EXPECT_EQ(now() - start, 0);
  EXPECT_TRUE(process().overlayPanel().isVisible());
  EXPECT_FALSE(process().overlayPanel().cursorPasteBinding());
  ASSERT_EQ(desktop().workers.pendingCount(), 2u) << "the conversation capture and the overlay's look wait";

  // The host is answered while the capture is out, and a further trigger hears that it is busy.
  loop().advance(1000);
  send(C::SynthesizeCursorSelection{});
  send(C::SynthesizeCursorTrigger{});
  EXPECT_EQ(written(), (std::vector<Json>{logEvent("warn", kNoCandidate), logEvent("warn", kBusy)}));
  loop().advance(499);
  EXPECT_TRUE(written().empty());

  loop().advance(1);
  const std::vector<Json> answer = written();
  EXPECT_EQ(now() - start, 1500) << "the 1.5 s limit alone: the look held no main thread";
  ASSERT_EQ(answer.size(), 2u) << Json(answer).dump();
  EXPECT_EQ(answer[0]["level"], "warn");
  EXPECT_NE(answer[0].value("msg", "").find(" timed_out=true "), std::string::npos);
  const Json& mouse = answer[1];
  EXPECT_EQ(mouse["type"], "mouse_event");
  EXPECT_EQ(mouse["pid"], 812);
  EXPECT_FALSE(mouse.contains("context_text"));
  EXPECT_FALSE(mouse.contains("recipient_name"));
  EXPECT_EQ(mouse["capture_diagnostics"]["timed_out"], true);
  EXPECT_EQ(mouse["capture_diagnostics"]["capture_outcome"], "timeout");
  EXPECT_EQ(mouse["capture_diagnostics"]["elapsed_ms"], 1500);

  // Still busy: the application has not answered the capture's reads yet.
  loop().advance(200);
  send(C::SynthesizeCursorTrigger{});
  EXPECT_EQ(written(), std::vector<Json>{logEvent("warn", kBusy)});

  // They return by their own limits (the capture's is the request's, long passed; the overlay's
  // look has 5 s), not after the application's 20 s a call: nothing came of the late capture, and
  // the flag is cleared.
  ASSERT_EQ(desktop().workers.runPending(), 2u);
  EXPECT_EQ(now() - start, 5000);
  EXPECT_TRUE(written().empty());
  send(C::SynthesizeCursorTrigger{});
  EXPECT_TRUE(written().empty()) << "a new request starts";
  EXPECT_EQ(desktop().workers.pendingCount(), 1u) << "its screenshot";
}

// A chat that does not answer at all, whose calls wait the platform's 6 s each unless the helper
// says otherwise, is in front; the cursor request on it answers "timeout" at its limit, and two
// seconds later the user switches to a chat that answers. The abandoned capture ends by its own
// limit, so a request on the second chat is taken within a few seconds of the switch, and captures
// it.
TEST(UnansweringChatThenHealthyTest, ARequestOnTheHealthyChatIsTakenSoonAfterTheSwitch) {
  constexpr Pid kHealthy = 813;
  Json scene = testsupport::shippedScene("hung_chat.json");
  Json hung = scene["applications"][0];
  Json healthy = hung;
  hung["default_messaging_timeout_ms"] = 6000;
  hung["faults"] = Json{{"*", {{"hang", true}}}, {"settable", {{"hang", true}}}};
  healthy["pid"] = kHealthy;
  healthy["bundle_id"] = "ru.keepcoder.Telegram";
  healthy["name"] = "Telegram";
  healthy.erase("faults");
  healthy["windows"][0]["title"] = "Telegram — Bob Stone";
  healthy["windows"][0]["number"] = 4712;
  healthy["windows"][0]["children"][0]["value"] = "Bob Stone";
  healthy["windows"][0]["children"][1]["children"][0]["value"] = "Lunch on Friday?";
  scene["applications"] = Json::array({hung, healthy});

  testsupport::OverlayProcessFixture overlay({}, SimTraceLines::kDiscard);
  SimDesktop& desktop = overlay.desktop;
  testsupport::buildSceneText(desktop, scene.dump());
  C::Config config;
  config.enabled = true;
  config.allowlist = {"com.apple.MobileSMS", "ru.keepcoder.Telegram"};
  dispatchHostCommand(overlay.process, OverlayCommand{config});
  desktop.loop.runUntilIdle();
  overlay.events.clear();
  auto now = [&] { return desktop.loop.clock().uptimeMillis(); };
  auto written = [&] {
    desktop.loop.runUntilIdle();
    return overlay.events.take();
  };
  auto mouseEvents = [](const std::vector<Json>& events) {
    std::vector<Json> found;
    for (const Json& event : events) {
      if (event["type"] == "mouse_event") found.push_back(event);
    }
    return found;
  };

  dispatchHostCommand(overlay.process, OverlayCommand{C::SynthesizeCursorTrigger{}});
  desktop.loop.runUntilIdle();
  ASSERT_EQ(desktop.workers.runPending(), 1u) << "the screenshot, which this system cannot take";
  desktop.loop.advance(1500);
  std::vector<Json> first = mouseEvents(written());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["capture_diagnostics"]["capture_outcome"], "timeout");

  desktop.loop.advance(2000);
  ASSERT_TRUE(desktop.world().activate(kHealthy));
  desktop.loop.runUntilIdle();
  const std::int64_t switchedAt = now();
  // The first request's looks at the hung chat return, each by its own limit.
  desktop.workers.runPending();
  EXPECT_LE(now() - switchedAt, 3000) << "the abandoned capture held its worker too long";
  written();

  dispatchHostCommand(overlay.process, OverlayCommand{C::SynthesizeCursorTrigger{}});
  desktop.loop.runUntilIdle();
  while (desktop.workers.runPending() > 0) desktop.loop.runUntilIdle();
  const std::vector<Json> second = written();
  EXPECT_EQ(std::count(second.begin(), second.end(),
                       logEvent("warn", "tavro_cursor_capture_suppressed_busy bundle_id=ru.keepcoder.Telegram")),
            0);
  const std::vector<Json> answered = mouseEvents(second);
  ASSERT_EQ(answered.size(), 1u) << Json(second).dump();
  EXPECT_EQ(answered[0]["pid"], kHealthy);
  EXPECT_EQ(answered[0]["capture_diagnostics"]["timed_out"], false);
  EXPECT_NE(answered[0].value("context_text", "").find("Lunch on Friday?"), std::string::npos);
  EXPECT_EQ(answered[0].value("recipient_name", ""), "Bob Stone");
}

// Each main-loop task of the trigger looks at the application within one budget: the host
// command's input-composition check, then the request's destination and semantic snapshot, which
// share one budget, however the application answers and whatever the observation switch says.
TEST_F(UnansweringApplicationTest, EachTaskOfTheActionTriggerHoldsTheMainLoopForOneBudgetAtMost) {
  struct Case {
    const char* name;
    std::int64_t answerAfterMs;  // 0: the application does not answer at all
    bool screenObservation;
  };
  const std::int64_t budget = kMainThreadReadBudgetMillis;
  for (const Case& c : {Case{"hung", 0, false}, Case{"hung, with screen observation", 0, true}, Case{"slow", 20, false},
                        Case{"slow, with screen observation", 20, true}}) {
    SCOPED_TRACE(c.name);
    if (c.answerAfterMs > 0) testsupport::answerEveryCallAfter(desktop(), 812, c.answerAfterMs);
    C::Config config = voiceAndActionOn();
    config.allowlist = {"com.apple.MobileSMS"};
    config.screenObservationEnabled = c.screenObservation;
    command(config);
    loop().advance(200);
    overlay_.events.clear();
    const std::int64_t start = now();
    send(C::SynthesizeActionTrigger{});
    const std::int64_t commandHeld = now() - start;
    const std::vector<Json> events = written();
    const std::int64_t requestHeld = now() - start - commandHeld;
    EXPECT_LE(commandHeld, budget);
    EXPECT_LE(requestHeld, budget);
    ASSERT_EQ(events.size(), 1u) << Json(events).dump();
    EXPECT_EQ(events[0]["type"], "action_trigger");
    // Neither application answers a whole look in time: the trigger carries nothing of it.
    for (const char* absent : {"context_text", "recipient_name", "destination", "workspace_observation"}) {
      EXPECT_FALSE(events[0].contains(absent)) << absent;
    }
    EXPECT_TRUE(process().overlayPanel().isVisible()) << "the bubble stands in for the capture";
    EXPECT_EQ(desktop().workers.runPending(), 1u) << "the bubble's look";
    loop().runUntilIdle();
  }
}

}  // namespace
}  // namespace zorvat
