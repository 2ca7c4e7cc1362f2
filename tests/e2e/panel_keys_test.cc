// Two of the helper's panels on screen through the executable: the screen action dock beside the
// cursor overlay's review card, and beside a flow card. The user types into one of them; the keys
// act only there, and the host hears only that panel's answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using namespace testsupport;

// Puts the dock on screen next to a second panel, lets the scene's user type, and checks two views
// of the result. The events sent to the host show which panel answered, and the trace shows where
// each key was delivered. Both tests use this dock with candidates c-1 and c-2, and wait for the
// permission status before showing anything.
Json showDock() {
  const auto candidate = [](const std::string& id, const std::string& objective) {
    return Json{{"candidate_id", id},
                {"objective", objective},
                {"why_now", "Dana asked."},
                {"effect_class", "draft_only"},
                {"estimated_time_class", "short"},
                {"estimated_cost_class", "low"},
                {"missing_decisions", Json::array()}};
  };
  return Json{{"type", "show_screen_task_dock"},
              {"request_id", "task-1"},
              {"screen_id", 0},
              {"phase", "proposed"},
              {"scope_label", "Window"},
              {"app_label", "Messages"},
              {"candidates", Json::array({candidate("c-1", "Reply to Dana"), candidate("c-2", "Book the room")})}};
}

// Keeps the order of the events. The default for a missing type means such a line is skipped
// rather than failing the lookup.
std::vector<Json> ofType(const std::vector<Json>& events, const std::string& type) {
  std::vector<Json> found;
  for (const Json& event : events) {
    if (event.value("type", "") == type) found.push_back(event);
  }
  return found;
}

// Where each key the user pressed ended, as the trace says.
std::vector<std::string> keyWays(const std::vector<Json>& trace) {
  std::vector<std::string> ways;
  // Lines are kept in trace order, one entry per delivered key, so the result checks the number of
  // keys as well as their destination.
  for (const Json& line : trace) {
    if (line.value("event", "") == "key_delivered") ways.push_back(line.value("to", ""));
  }
  return ways;
}

TEST(PanelKeysE2eTest, TypingIntoTheReviewEditorBesideTheDockEditsOnlyTheReview) {
  SceneHelper helper(shippedScene("dock_review_keys.json"));
  helper.untilType("permission_status");
  helper.send(showDock());
  // The panel and the draft_done below share request id r1, while the dock uses task-1, so an
  // answer can be traced to its panel.
  helper.send(Json{{"type", "show_panel"}, {"request_id", "r1"}, {"anchor", {{"x", 700}, {"y", 450}}}});
  const auto reviewCandidate = [](const std::string& id, const std::string& label, const std::string& text) {
    return Json{{"candidate_id", id},  {"label", label},        {"text", text},      {"drivers", {"asked"}},
                {"decision", "reply"}, {"thinking", {"short"}}, {"voice", {"warm"}}, {"conditions", Json::array()}};
  };
  // The texts in candidates repeat those of the review's candidates in the same order.
  helper.send(
      Json{{"type", "draft_done"},
           {"request_id", "r1"},
           {"candidates", {"Yes, 10am.", "Yes! See you.", "Let me check."}},
           {"review",
            {{"cycle_id", "cycle-1"},
             {"candidate_set_version", 1},
             {"situation_summary", "Dana asks about the meeting."},
             {"candidates",
              {reviewCandidate("c-direct", "Direct", "Yes, 10am."), reviewCandidate("c-warm", "Warm", "Yes! See you."),
               reviewCandidate("c-careful", "Careful", "Let me check.")}}}}});
  const std::vector<Json> events = helper.untilType("draft_review_action");
  // The first candidate, "Yes, 10am.", with the typed " See you at 1" added at its end.
  EXPECT_EQ(events.back().value("final_text", ""), "Yes, 10am. See you at 1");
  // The list holds every line up to the review's answer, so a dock action set off by the typing
  // before that would be found here.
  EXPECT_TRUE(ofType(events, "screen_task_action").empty());
  EXPECT_EQ(helper.shutDown(), 0);

  const std::vector<std::string> ways = keyWays(helper.trace());
  // " See you at 1" is 13 characters counting its four spaces, hence 13 entries that must all read
  // "panel".
  EXPECT_EQ(ways, std::vector<std::string>(13, "panel"))
      << "each key of \" See you at 1\" reached the editor, none the dock's key monitor";
}

TEST(PanelKeysE2eTest, ReturnInTheDockBesideAFlowCardPicksTheDocksCandidateAndLeavesTheCard) {
  SceneHelper helper(shippedScene("dock_flow_keys.json"));
  helper.untilType("permission_status");
  helper.send(showDock());
  helper.send(
      Json{{"type", "show_flow"},
           {"request_id", "flow-1"},
           {"anchor", {{"x", 600}, {"y", 300}}},
           {"title", "Reply to Alice"},
           {"steps", Json::array({Json{{"ordinal", 1}, {"label", "Send the reply"}, {"side_effect", "no_undo"}}})},
           {"primary_label", "Send reply"}});
  const std::vector<Json> events = helper.untilType("screen_task_action");
  // The whole object is compared: Return selects c-1, the first of the dock's two candidates,
  // under the dock's own request id.
  EXPECT_EQ(
      events.back(),
      (Json{{"type", "screen_task_action"}, {"request_id", "task-1"}, {"action", "select"}, {"candidate_id", "c-1"}}));
  // The flow card has a primary button too, so a Return that also reached it could show up as a
  // flow_action before the dock's answer.
  EXPECT_TRUE(ofType(events, "flow_action").empty());
  // The card is still up and unanswered: the host's hide is the first thing it reports.
  helper.send(Json{{"type", "hide_flow"}, {"request_id", "flow-1"}});
  const std::vector<Json> afterHide = helper.untilType("panel_dismissed");
  EXPECT_TRUE(ofType(afterHide, "flow_action").empty());
  // The reason names the host, which shows that the card closed because of hide_flow and not
  // because of the earlier key.
  EXPECT_EQ(afterHide.back(), (Json{{"type", "panel_dismissed"}, {"reason", "host_deactivate"}}));
  EXPECT_EQ(helper.shutDown(), 0);
  // Exactly one key was delivered, and it went to the monitor, unlike the editor's keys in the
  // test above, which went to the panel.
  EXPECT_EQ(keyWays(helper.trace()), std::vector<std::string>{"monitor"});
}

}  // namespace
}  // namespace zorvat
