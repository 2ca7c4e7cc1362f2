// The screen action dock through the executable: the host drives it with "show_screen_task_dock"
// and the simulated user of tools/scenes/dock_notes.json answers with clicks and keys; each answer
// reaches the host as "screen_task_action", and the trace shows where the keys went and what the
// dock showed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using namespace testsupport;

const std::string kAcute = "e\xCC\x81";  // one user-perceived character of two scalars

Json candidate(const std::string& id, const std::string& objective) {
  return Json{{"candidate_id", id},
              {"objective", objective},
              {"why_now", "The thread asks for it."},
              {"effect_class", "draft_only"},
              {"estimated_time_class", "short"},
              {"estimated_cost_class", "low"},
              {"missing_decisions", Json::array()}};
}

Json showDock(const std::string& requestId, const std::string& phase) {
  return Json{{"type", "show_screen_task_dock"},
              {"request_id", requestId},
              {"screen_id", 0},
              {"phase", phase},
              {"scope_label", "Window"},
              {"app_label", "Notes"},
              {"candidates", Json::array({candidate("c-1", "Reply to Dana about Thursday"),
                                          candidate("c-2", "Summarise the open questions"),
                                          candidate("c-3", "Collect the attachments")})}};
}

Json action(const std::string& requestId, const std::string& name,
            std::optional<std::string> candidateId = std::nullopt,
            std::optional<std::string> objectiveOverride = std::nullopt) {
  Json event{{"type", "screen_task_action"}, {"request_id", requestId}, {"action", name}};
  if (candidateId) event["candidate_id"] = *candidateId;
  if (objectiveOverride) event["objective_override"] = *objectiveOverride;
  return event;
}

// The dock scene, its user copying 5,000 characters where the shipped scene copies a short text.
Json dockScene() {
  Json scene = shippedScene("dock_notes.json");
  std::string copied;
  for (int i = 0; i < 5000; ++i) copied += kAcute;
  for (Json& step : scene["script"]) {
    if (step.contains("copy")) step["copy"]["text"] = copied;
  }
  return scene;
}

class DockE2eTest : public ::testing::Test {
 protected:
  // Sends the command and answers the next "screen_task_action".
  Json answer(const Json& command) {
    helper.send(command);
    const std::vector<Json> seen = helper.untilType("screen_task_action");
    return seen.back();
  }
  // The trace lines of one kind, about the dock's panel when `dockOnly`.
  std::vector<Json> traceOf(const std::vector<Json>& trace, const std::string& event, bool dockOnly = false) {
    std::vector<Json> found;
    for (const Json& line : trace) {
      if (line.value("event", "") == event && (!dockOnly || line.value("panel", "") == "dock")) found.push_back(line);
    }
    return found;
  }

  SceneHelper helper{dockScene()};
};

TEST_F(DockE2eTest, TheUserAnswersTheDockWithClicksAndKeys) {
  ASSERT_EQ(helper.next()["type"], "ready");

  // Proposed with three candidates: a click on the second objective, then the keys 1, 2 and 3.
  EXPECT_EQ(answer(showDock("task-1", "proposed")), action("task-1", "select", "c-2"));
  EXPECT_EQ(answer(showDock("task-1", "proposed")), action("task-1", "select", "c-1"));
  EXPECT_EQ(answer(showDock("task-1", "proposed")), action("task-1", "select", "c-2"));
  EXPECT_EQ(answer(showDock("task-1", "proposed")), action("task-1", "select", "c-3"));
  // Saved: "Review task" opens the review and closes the dock.
  EXPECT_EQ(answer(showDock("task-1", "saved")), action("task-1", "review"));
  // A new request: Escape cancels; the next one is dismissed with the close button.
  EXPECT_EQ(answer(showDock("task-2", "proposed")), action("task-2", "cancel"));
  EXPECT_EQ(answer(showDock("task-3", "proposed")), action("task-3", "dismiss"));
  // The own task: an empty submission is refused, a typed one goes out trimmed.
  EXPECT_EQ(answer(showDock("task-4", "proposed")),
            action("task-4", "instruct", std::nullopt, "Draft the invoice reminder"));
  // An edit left with the editor's Cancel, then saved unchanged: no new wording.
  EXPECT_EQ(answer(showDock("task-4", "proposed")), action("task-4", "select", "c-1"));
  // Typing and pasting stop at 4,000 characters.
  std::string capped = "ab";
  for (int i = 0; i < 3998; ++i) capped += kAcute;
  EXPECT_EQ(answer(showDock("task-4", "proposed")), action("task-4", "instruct", std::nullopt, capped));
  EXPECT_EQ(helper.shutDown(), 0);

  const std::vector<Json> trace = helper.trace();
  for (const Json& failed : traceOf(trace, "step_failed")) ADD_FAILURE() << failed.dump();
  // The refusal stood under the editor: the user could click it.
  bool messageClicked = false;
  for (const Json& step : traceOf(trace, "step_run")) {
    if (step.contains("target") && step["target"].value("text", "") == "Type the task first.") messageClicked = true;
  }
  EXPECT_TRUE(messageClicked);
  // The digits and Escape went to the dock's key monitor, once the dock was key.
  std::vector<std::int64_t> monitored;
  for (const Json& key : traceOf(trace, "key_delivered")) {
    if (key["to"] == "monitor") monitored.push_back(key["key_code"].get<std::int64_t>());
  }
  EXPECT_EQ(std::vector<std::int64_t>(monitored.begin(), monitored.begin() + 4),
            (std::vector<std::int64_t>{18, 19, 20, 53}));
  // The dock stood at the bottom centre of the screen, 28 points above its visible frame.
  const std::vector<Json> created = traceOf(trace, "panel_created", true);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["can_become_key"], true);
  const std::vector<Json> frames = traceOf(trace, "panel_frame", true);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()["frame"][0], 448);
  EXPECT_EQ(frames.back()["frame"][1], 98);
  EXPECT_EQ(frames.back()["frame"][2], 544);
  // It closed for good and gave the front back to Notes.
  const Json& final = trace.back();
  ASSERT_EQ(final["event"], "final_state");
  for (const Json& panel : final["panels"]) {
    if (panel["panel"] == "dock") {
      EXPECT_FALSE(panel["visible"].get<bool>());
    }
  }
  EXPECT_EQ(final["frontmost"], 640);
  EXPECT_FALSE(traceOf(trace, "activate_requested").empty());
}

}  // namespace
}  // namespace zorvat
