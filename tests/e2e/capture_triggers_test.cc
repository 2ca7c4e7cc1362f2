// The capture triggers through the executable on simulated desktops: a double tap of the cursor
// hotkey sends the captured conversation, one of the action hotkey the paste destination. The
// conversation capture runs on a worker in real time, so slow applications are slow here too.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::after;
using testsupport::SceneHelper;
using testsupport::shippedScene;

constexpr const char* kSummaryTag = "tavro_cursor_context_capture ";

// A system without one-shot window screenshots: every cursor request takes the conversation path.
Json conversationScene(const char* name) {
  Json scene = shippedScene(name);
  scene["system"]["os_major"] = 13;
  return scene;
}

Json doubleTap(const char* hotkey) { return Json{{"hotkey", hotkey}, {"hold_ms", 60}, {"gap_ms", 120}}; }

bool isSummary(const Json& event) {
  return event["type"] == "log" && event.value("msg", "").rfind(kSummaryTag, 0) == 0;
}

// The summary line's items by key.
std::map<std::string, std::string> summaryItems(const std::string& line) {
  std::map<std::string, std::string> items;
  std::istringstream in(line);
  for (std::string item; in >> item;) {
    const std::size_t equals = item.find('=');
    if (equals != std::string::npos) items[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return items;
}

struct CursorResult {
  Json summary;
  Json mouse;
};

// Sends the configuration that lets the cursor trigger pass and reads up to the mouse event.
CursorResult cursorCapture(SceneHelper& helper) {
  helper.send(Json{{"type", "config"}, {"enabled", true}, {"allowlist", Json::array()}});
  const std::vector<Json> seen = helper.untilType("mouse_event");
  CursorResult result;
  result.mouse = seen.back();
  for (const Json& event : seen) {
    if (isSummary(event)) result.summary = event;
  }
  return result;
}

TEST(CaptureTriggersE2E, AChatDoubleTapSendsTheTranscriptAndItsSummary) {
  SceneHelper helper(conversationScene("chat_conversation.json"));
  const CursorResult r = cursorCapture(helper);
  ASSERT_EQ(r.mouse["type"], "mouse_event");
  ASSERT_TRUE(r.summary.is_object());
  EXPECT_EQ(r.summary["level"], "info");
  const std::map<std::string, std::string> items = summaryItems(r.summary["msg"]);
  EXPECT_EQ(items.size(), 18u);  // and the tag
  EXPECT_EQ(items.at("request_id"), r.mouse["request_id"]);
  EXPECT_EQ(items.at("bundle_id"), "com.apple.MobileSMS");
  EXPECT_EQ(items.at("timed_out"), "false");
  EXPECT_EQ(items.at("capture_outcome"), "captured");

  const std::string context = r.mouse.value("context_text", "");
  EXPECT_NE(context.find("Them: Are we still on for the review tomorrow?"), std::string::npos) << context;
  EXPECT_NE(context.find("You: Yes, 10am works for me."), std::string::npos) << context;
  // The toolbar is cut off with everything below it, and the side list is not the thread.
  EXPECT_EQ(context.find("Toolbar caption"), std::string::npos);
  EXPECT_EQ(context.find("FaceTime"), std::string::npos);
  EXPECT_EQ(context.find("Bob Stone"), std::string::npos);
  EXPECT_EQ(r.mouse["recipient_name"], "Alice Martin");
  EXPECT_EQ(r.mouse["pid"], 812);
  EXPECT_EQ(r.mouse["point"], Json::parse(R"({"x":700,"y":450})"));
  const Json& d = r.mouse["capture_diagnostics"];
  EXPECT_EQ(d["timed_out"], false);
  EXPECT_EQ(d["compose_frame_present"], true);
  EXPECT_EQ(d["thread_anchor_source"], items.at("thread_anchor_source"));
  EXPECT_EQ(std::to_string(d["visited_nodes"].get<std::int64_t>()), items.at("visited_nodes"));
  EXPECT_EQ(helper.shutDown(), 0);
}

TEST(CaptureTriggersE2E, TheWalkStopsAt180Elements) {
  SceneHelper helper(conversationScene("chat_node_budget.json"));
  const CursorResult r = cursorCapture(helper);
  ASSERT_EQ(r.mouse["type"], "mouse_event");
  EXPECT_EQ(r.mouse["capture_diagnostics"]["visited_nodes"], 180);
  EXPECT_EQ(summaryItems(r.summary["msg"]).at("visited_nodes"), "180");
  const std::string context = r.mouse.value("context_text", "");
  EXPECT_EQ(context.find("Message 200"), std::string::npos);
  EXPECT_EQ(helper.shutDown(), 0);
}

TEST(CaptureTriggersE2E, WeChatIsAskedToBuildItsTreeAndGivenTimeToDoSo) {
  SceneHelper helper(conversationScene("wechat_conversation.json"));
  const CursorResult r = cursorCapture(helper);
  ASSERT_EQ(r.mouse["type"], "mouse_event");
  const Json& d = r.mouse["capture_diagnostics"];
  EXPECT_EQ(d["ax_tree_activation_attempted"], true);
  EXPECT_EQ(d["ax_tree_activation_succeeded"], true);
  EXPECT_EQ(d["ax_manual_accessibility_result"], "success");
  EXPECT_GE(d["elapsed_ms"].get<std::int64_t>(), 80) << "the pause after the activation";
  const std::string context = r.mouse.value("context_text", "");
  EXPECT_NE(context.find("Dinner on Friday?"), std::string::npos) << context;
  EXPECT_EQ(context.find("Them:"), std::string::npos) << "no speaker sides for WeChat";
  EXPECT_EQ(helper.shutDown(), 0);
  bool activated = false;
  for (const Json& line : helper.trace()) {
    if (line["event"] == "ax_tree_activated" && line["attribute"] == "AXManualAccessibility") activated = true;
  }
  EXPECT_TRUE(activated);
}

TEST(CaptureTriggersE2E, WhatsAppIsScopedToTheConversationColumn) {
  SceneHelper helper(conversationScene("whatsapp_conversation.json"));
  const CursorResult r = cursorCapture(helper);
  ASSERT_EQ(r.mouse["type"], "mouse_event");
  const std::string context = r.mouse.value("context_text", "");
  EXPECT_NE(context.find("Did you get the tickets?"), std::string::npos) << context;
  EXPECT_NE(context.find("Yes, two for Saturday"), std::string::npos) << context;
  EXPECT_EQ(context.find("Dinner club"), std::string::npos) << context;
  EXPECT_EQ(context.find("Them:"), std::string::npos) << context;
  // The conversation list's own name, not the shortened header.
  EXPECT_EQ(r.mouse["recipient_name"], "Carol Diaz");
  EXPECT_EQ(helper.shutDown(), 0);
}

// Where the window can be captured, the screenshot goes with the conversation and no summary.
// With a screenshot the conversation has 350 ms of real time: a loaded machine can miss it (or the
// screenshot's two seconds), so the user tries up to three times, far enough apart that each try
// has answered before the next; one visual draft must carry the whole context.
TEST(CaptureTriggersE2E, AScreenshotTurnsTheRequestIntoAVisualDraft) {
  Json scene = shippedScene("chat_conversation.json");
  scene["script"] = Json::array({after("config", 1, 200, "double_tap", doubleTap("rightOption")),
                                 after("config", 1, 3200, "double_tap", doubleTap("rightOption")),
                                 after("config", 1, 6200, "double_tap", doubleTap("rightOption"))});
  SceneHelper helper(scene);
  helper.send(Json{{"type", "config"}, {"enabled", true}, {"allowlist", Json::array()}});
  Json visual;
  for (int attempt = 0; attempt < 3 && visual.is_null(); ++attempt) {
    const std::vector<Json> seen = helper.until(
        [](const Json& event) { return event["type"] == "visual_draft_trigger" || event["type"] == "mouse_event"; });
    ASSERT_FALSE(seen.back().is_null()) << "the helper stopped talking";
    if (seen.back()["type"] != "visual_draft_trigger") continue;
    for (const Json& event : seen) EXPECT_FALSE(isSummary(event)) << "the visual path writes no summary";
    if (seen.back().contains("context_text")) visual = seen.back();
  }
  ASSERT_FALSE(visual.is_null()) << "no visual draft with its context in three tries";
  EXPECT_NE(visual.value("context_text", "").find("You: Yes, 10am works for me."), std::string::npos);
  EXPECT_EQ(visual["recipient_name"], "Alice Martin");
  EXPECT_EQ(visual["visual_context"]["mime_type"], "image/png");
  EXPECT_EQ(helper.shutDown(), 0);
}

// The capture's read of the last message takes 6 s: the host hears at the limit (1.5 s), a trigger
// during the read is refused as busy, and one after it captures normally. The overlay's look at the
// chat reads the same message once beside the capture, in either order, so the message's first two
// reads are slow: one is the look's (it gives up at its own budget), the other the capture's. Real
// time, so each step keeps more than a second clear of the next: a loaded machine cannot reorder
// them.
// Every read of this chat takes 6 s (it would let a call wait 10 s). The first request answers
// "timeout" at its 1.5 s limit; its capture ends by that limit too, so the helper takes a request
// again as soon as the host asks. Real time, and nothing here depends on the machine's speed: the
// reads are slower than the limit on any machine, and the host asks again (each time past the
// debounce) until a request is taken, only a bound far beyond the limit (a capture that kept its
// reads to the application's own 6 s would hold the trigger for about 100 s) stopping a fault from
// asking for ever. Busy refusals and the bound in virtual time: unanswering_application_test.cc.
TEST(CaptureTriggersE2E, ASlowApplicationTimesOutAndTheTriggerIsFreeAgainAfterItsLimit) {
  Json scene = conversationScene("chat_conversation.json");
  Json& app = scene["applications"][0];
  app["bundle_id"] = "com.example.slowchat";  // unlisted: nothing but the trigger reads it
  app["default_messaging_timeout_ms"] = 10000;
  app["faults"] = Json{{"*", {{"delay_ms", 6000}}}, {"batch", {{"delay_ms", 6000}}}};
  scene["script"] = Json::array({after("config", 1, 200, "double_tap", doubleTap("rightOption"))});
  SceneHelper helper(scene);
  const CursorResult first = cursorCapture(helper);
  ASSERT_EQ(first.mouse["type"], "mouse_event");
  EXPECT_EQ(first.summary["level"], "warn");
  const Json& d = first.mouse["capture_diagnostics"];
  EXPECT_EQ(d["timed_out"], true);
  EXPECT_EQ(d["capture_outcome"], "timeout");
  EXPECT_GE(d["elapsed_ms"].get<std::int64_t>(), 1500);
  EXPECT_FALSE(first.mouse.contains("context_text"));
  EXPECT_FALSE(first.mouse.contains("recipient_name"));
  const std::map<std::string, std::string> items = summaryItems(first.summary["msg"]);
  EXPECT_EQ(items.at("capture_outcome"), "timeout");
  EXPECT_EQ(items.at("context_chars"), "0");

  const Json busy = testsupport::logLine("warn", "tavro_cursor_capture_suppressed_busy bundle_id=com.example.slowchat");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Json taken;
  while (taken.is_null() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the trigger's debounce
    helper.send(Json{{"type", "synthesize_cursor_trigger"}});
    const std::vector<Json> seen =
        helper.until([&](const Json& event) { return event == busy || event["type"] == "mouse_event"; });
    ASSERT_FALSE(seen.back().is_null()) << "the helper stopped talking";
    if (seen.back()["type"] == "mouse_event") taken = seen.back();
  }
  ASSERT_FALSE(taken.is_null()) << "the trigger stayed busy with the abandoned capture";
  EXPECT_EQ(taken["capture_diagnostics"]["capture_outcome"], "timeout") << "its reads are as slow";
  EXPECT_EQ(helper.shutDown(), 0);
}

// The shipped scene's application answers every accessibility read after 2.5 s and lets a call
// wait 20 s. Opening the request looks at it on a worker, the host hears at the 1.5 s limit,
// and the host's lines are answered while the capture is out. Real time: only bounds that hold on
// a loaded machine are checked, and the thresholds sit far from both the mended (about 1.5 s) and
// the unbounded (minutes) behaviour. Whether a trigger right after the answer finds the capture
// still out depends on the machine's speed (it ends by the same limit), so the busy refusal is
// proven in virtual time (unanswering_application_test.cc).
TEST(CaptureTriggersE2E, AnApplicationThatDoesNotAnswerHoldsTheHelperForOneLookOnly) {
  SceneHelper helper(shippedScene("hung_chat.json"));
  helper.send(Json{{"type", "config"}, {"enabled", true}, {"allowlist", Json::array()}});
  const auto triggered = std::chrono::steady_clock::now();
  helper.send(Json{{"type", "synthesize_cursor_trigger"}});
  helper.send(Json{{"type", "synthesize_cursor_selection"}});
  const std::vector<Json> seen = helper.untilType("mouse_event");
  const auto waited = std::chrono::steady_clock::now() - triggered;
  ASSERT_EQ(seen.back()["type"], "mouse_event") << Json(seen).dump();
  EXPECT_GE(waited, std::chrono::milliseconds(1500)) << "the limit: the overlay's look holds no main thread";
  EXPECT_LT(waited, std::chrono::seconds(20)) << "no read waited for the application";
  const Json& d = seen.back()["capture_diagnostics"];
  EXPECT_EQ(d["timed_out"], true);
  EXPECT_EQ(d["capture_outcome"], "timeout");
  EXPECT_FALSE(seen.back().contains("context_text"));
  EXPECT_NE(std::find(seen.begin(), seen.end(),
                      testsupport::logLine("warn", "synthesize_cursor_selection ignored: no candidate visible")),
            seen.end());
  EXPECT_EQ(helper.shutDown(), 0);
}

Json actionConfig() {
  return Json{{"type", "config"}, {"enabled", true}, {"action_enabled", true}, {"allowlist", {"com.apple.MobileSMS"}}};
}

std::vector<Json> actionTriggers(const std::vector<Json>& events) {
  std::vector<Json> found;
  for (const Json& event : events) {
    if (event["type"] == "action_trigger") found.push_back(event);
  }
  return found;
}

TEST(CaptureTriggersE2E, AnActionDoubleTapSendsAStableDestination) {
  Json scene = shippedScene("chat_conversation.json");
  scene["script"] = Json::array({after("config", 1, 200, "double_tap", doubleTap("leftOption")),
                                 after("config", 1, 800, "double_tap", doubleTap("leftOption"))});
  SceneHelper helper(scene);
  helper.send(actionConfig());
  std::vector<Json> seen = helper.untilType("action_trigger");
  std::vector<Json> more = helper.untilType("action_trigger");
  seen.insert(seen.end(), more.begin(), more.end());
  const std::vector<Json> triggers = actionTriggers(seen);
  ASSERT_EQ(triggers.size(), 2u) << Json(seen).dump();
  for (const Json& trigger : triggers) {
    ASSERT_TRUE(trigger.contains("destination")) << trigger.dump();
    const std::string context = trigger.value("context_text", "");
    EXPECT_NE(context.find("Are we still on for the review tomorrow?"), std::string::npos);
    // The host can check the destination's conversation against the text it was sent.
    EXPECT_EQ(trigger["destination"]["context_fingerprint"], sha256Hex(context));
    EXPECT_FALSE(trigger.contains("screen_capture_indicator_shown_at"));
  }
  EXPECT_NE(triggers[0]["request_id"], triggers[1]["request_id"]);
  EXPECT_EQ(triggers[0]["destination"]["window"], triggers[1]["destination"]["window"]);
  EXPECT_EQ(triggers[0]["destination"]["control"], triggers[1]["destination"]["control"]);
  EXPECT_EQ(triggers[0]["destination"]["process_id"], 812);
  EXPECT_EQ(helper.shutDown(), 0);
}

TEST(CaptureTriggersE2E, AnInputCompositionOnlySaysSo) {
  Json scene = shippedScene("chat_conversation.json");
  Json& compose = scene["applications"][0]["windows"][0]["children"].back();
  ASSERT_EQ(compose["id"], "compose");
  compose["value"] = "nihao";
  compose["selection"] = Json::array({0, 5});
  scene["script"] = Json::array({after("config", 1, 200, "double_tap", doubleTap("leftOption"))});
  SceneHelper helper(scene);
  helper.send(actionConfig());
  const std::vector<Json> seen = helper.until(
      [](const Json& event) { return event["type"] == "log" && event["msg"] == "tavro_action_suppressed_ime"; });
  ASSERT_EQ(seen.back(), testsupport::logLine("info", "tavro_action_suppressed_ime"));
  helper.send(Json{{"type", "shutdown"}});
  std::vector<Json> after;
  while (true) {
    Json event = helper.next();
    if (event.is_null()) break;
    after.push_back(event);
  }
  EXPECT_TRUE(actionTriggers(seen).empty());
  EXPECT_TRUE(actionTriggers(after).empty());
}

struct NoDestinationCase {
  const char* name;
  void (*change)(Json& app);
};

class NoDestinationE2E : public ::testing::TestWithParam<NoDestinationCase> {};

TEST_P(NoDestinationE2E, TheActionTriggerGoesWithoutADestination) {
  Json scene = shippedScene("chat_conversation.json");
  GetParam().change(scene["applications"][0]);
  scene["script"] = Json::array({after("config", 1, 200, "double_tap", doubleTap("leftOption"))});
  SceneHelper helper(scene);
  helper.send(actionConfig());
  const std::vector<Json> triggers = actionTriggers(helper.untilType("action_trigger"));
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_FALSE(triggers[0].contains("destination")) << triggers[0].dump();
  EXPECT_EQ(helper.shutDown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDestinationE2E,
                         ::testing::Values(NoDestinationCase{"DisabledControl",
                                                             [](Json& app) {
                                                               app["windows"][0]["children"].back()["enabled"] = false;
                                                             }},
                                           NoDestinationCase{"TwoWindowsAlike",
                                                             [](Json& app) {
                                                               Json twin = app["windows"][0];
                                                               twin["id"] = "twin";
                                                               twin["number"] = 4712;
                                                               for (Json& child : twin["children"]) child.erase("id");
                                                               app["windows"].push_back(twin);
                                                             }}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
