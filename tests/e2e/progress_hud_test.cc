// The progress heads-up panel through the helper executable on a simulated desktop: the host's
// reports show it, the user rests the pointer on it and clicks, and the trace shows what the
// desktop saw. The scene's user acts only after host commands, and the test waits for the trace
// lines it needs, so nothing races real time; the timed dismissals are measured on the trace's
// own clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::logLine;
using testsupport::SceneHelper;
using testsupport::shippedScene;

constexpr const char* kEvidenceMode = "ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE";
constexpr const char* kOpenIgnored = "synthesize_progress_open ignored: no progress HUD visible";
constexpr const char* kDisallowed = "HUD evidence mode ignored a disallowed command";

Json stage(const std::string& id, const std::string& title, const std::string& state,
           std::optional<double> progress = std::nullopt) {
  Json item = {{"id", id}, {"title", title}, {"state", state}};
  if (progress) item["progress"] = *progress;
  return item;
}

Json progress(const std::string& requestId, Json items) {
  return Json{{"type", "flow_progress"}, {"request_id", requestId}, {"items", std::move(items)}};
}

const Json kRunning =
    Json::array({stage("read", "Read the thread", "succeeded", 1), stage("draft", "Draft the agenda", "running", 0.42),
                 stage("attach", "Attach the notes", "queued")});

Json openAction(const std::string& requestId) {
  return Json{{"type", "flow_action"}, {"request_id", requestId}, {"action", "open"}};
}

// The shipped scene with its script replaced.
Json hudScene(Json script = Json::array()) {
  Json scene = shippedScene("progress_hud.json");
  scene["script"] = std::move(script);
  return scene;
}

class HudHelper {
 public:
  explicit HudHelper(const Json& scene) : helper_(scene, {{kEvidenceMode, "1"}}) {
    EXPECT_EQ(helper_.next(), (Json{{"type", "ready"}, {"version", "0.1.0"}}));
  }

  SceneHelper& scene() { return helper_; }
  void send(const Json& command) { helper_.send(command); }
  Json next() { return helper_.next(); }

  // Waits, up to a generous bound, for the first trace line from `from` on that satisfies the
  // predicate; answers it, or null when the bound passed.
  Json waitForTrace(const std::function<bool(const Json&)>& predicate, std::size_t from = 0,
                    std::chrono::seconds bound = std::chrono::seconds(30)) {
    Json found;
    const auto seen = helper_.waitForTrace(
        [&](const std::vector<Json>& lines) {
          for (std::size_t i = from; i < lines.size(); ++i) {
            if (predicate(lines[i])) {
              found = lines[i];
              return true;
            }
          }
          return false;
        },
        bound);
    if (!seen) ADD_FAILURE() << "no such trace line in time";
    return found;
  }
  Json waitForPanelEvent(const std::string& event, std::size_t from = 0) {
    return waitForTrace([&](const Json& line) { return line.value("event", "") == event; }, from);
  }
  // The panel takes the mouse: the hit test saw the pointer over it.
  Json waitForMouseTaken() {
    return waitForTrace([](const Json& line) {
      return line.value("event", "") == "panel_ignores_mouse" && line.value("ignores", true) == false;
    });
  }
  std::size_t traceSize() { return helper_.trace().size(); }

  // Ends the helper at end of input, which hides nothing, and answers the panel's final state.
  Json finalPanel() {
    helper_.process().closeStdin();
    while (helper_.process().readLine()) {
    }
    EXPECT_EQ(helper_.process().waitForExit(), 0);
    const std::vector<Json> lines = helper_.trace();
    if (lines.empty() || lines.back().value("event", "") != "final_state") return Json();
    for (const Json& panel : lines.back()["panels"]) {
      if (panel["panel"] == "hud") return panel;
    }
    return Json();
  }

 private:
  SceneHelper helper_;
};

// The labels and texts of a final state's accessibility tree, depth first.
std::vector<std::string> names(const Json& nodes) {
  std::vector<std::string> out;
  for (const Json& node : nodes) {
    if (node.contains("label")) out.push_back(node["label"].get<std::string>());
    if (node.contains("text")) out.push_back(node["text"].get<std::string>());
    if (node.contains("children")) {
      for (std::string& name : names(node["children"])) out.push_back(std::move(name));
    }
  }
  return out;
}

bool has(const std::vector<std::string>& all, const std::string& name) {
  return std::find(all.begin(), all.end(), name) != all.end();
}

TEST(ProgressHudE2eTest, ARunningTaskShowsClickThroughAtTheTopRight) {
  HudHelper hud(hudScene());
  hud.send(progress("r1", kRunning));
  const Json created = hud.waitForPanelEvent("panel_created");
  EXPECT_EQ(created["ignores_mouse"], true);
  EXPECT_EQ(created["can_become_key"], false);
  EXPECT_EQ(created["level"], 3);
  EXPECT_EQ(created["shadow"], false);
  hud.waitForPanelEvent("panel_ordered_in");

  const Json panel = hud.finalPanel();
  ASSERT_TRUE(panel.is_object());
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(panel["ignores_mouse"], true);
  const Json frame = panel["frame"];
  EXPECT_EQ(frame[2], 390);
  EXPECT_DOUBLE_EQ(frame[0].get<double>() + frame[2].get<double>(), 1424);
  EXPECT_DOUBLE_EQ(frame[1].get<double>() + frame[3].get<double>(), 859);
  const std::vector<std::string> shown = names(panel["accessibility"]);
  for (const char* name : {"RUNNING", "Read the thread", "Draft the agenda", "Attach the notes", "42%",
                           "Task stage progress", "42 percent", "pin", "chevron.down", "xmark"}) {
    EXPECT_TRUE(has(shown, name)) << name;
  }
  EXPECT_FALSE(has(shown, "Dismiss stage")) << "no row is under the pointer";
}

TEST(ProgressHudE2eTest, AStageAwaitingReviewMakesTheCardReady) {
  HudHelper hud(hudScene());
  Json items = Json::array();
  for (int i = 1; i <= 5; ++i) items.push_back(stage(std::to_string(i), "Step " + std::to_string(i), "succeeded", 1));
  items.push_back(stage("review", "Reply drafted, Click to Review", "awaiting"));
  hud.send(progress("r1", items));
  hud.waitForPanelEvent("panel_ordered_in");
  const std::vector<std::string> shown = names(hud.finalPanel()["accessibility"]);
  EXPECT_TRUE(has(shown, "READY"));
  EXPECT_TRUE(has(shown, "+2 more"));
  EXPECT_TRUE(has(shown, "Reply drafted, Click to Review"));
  EXPECT_TRUE(has(shown, "Step 3"));
  EXPECT_FALSE(has(shown, "Step 4"));
}

TEST(ProgressHudE2eTest, EndedStagesLingerFourSecondsThenTheHudHides) {
  HudHelper hud(hudScene());
  hud.send(progress("r1", Json::array({stage("a", "Read", "succeeded", 1), stage("b", "Paste", "failed")})));
  const Json in = hud.waitForPanelEvent("panel_ordered_in");
  const Json out = hud.waitForPanelEvent("panel_ordered_out");
  ASSERT_TRUE(out.is_object());
  EXPECT_GE(out["t"].get<std::int64_t>() - in["t"].get<std::int64_t>(), 4000);
  hud.send(Json{{"type", "synthesize_progress_open"}});
  EXPECT_EQ(hud.next(), logLine("warn", kOpenIgnored));
  EXPECT_EQ(hud.finalPanel()["visible"], false);
}

// The user rests the pointer on a row while the panel still lets clicks through; the hit test lets
// the mouse in, and the click the user makes then opens the task.
TEST(ProgressHudE2eTest, HoverThenClickARowOpensTheTask) {
  HudHelper hud(shippedScene("progress_hud.json"));  // its own script: hover, then click after config
  hud.send(progress("r1", kRunning));
  hud.waitForMouseTaken();
  hud.send(Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}});
  EXPECT_EQ(hud.next(), logLine("warn", kDisallowed));
  EXPECT_EQ(hud.next(), openAction("r1"));
  const Json panel = hud.finalPanel();
  EXPECT_EQ(panel["ignores_mouse"], false);
  EXPECT_TRUE(has(names(panel["accessibility"]), "Dismiss stage")) << "the row under the pointer shows it";
  const std::vector<Json> clicks = [&] {
    std::vector<Json> found;
    for (const Json& line : hud.scene().trace()) {
      if (line.value("event", "") == "step_run" && line.value("action", "") == "click") found.push_back(line);
    }
    return found;
  }();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0]["panel"], "hud");
  EXPECT_EQ(clicks[0]["response"], "handled");
}

TEST(ProgressHudE2eTest, DismissingAStageUnderThePointerRemovesItAndTellsTheHostNothing) {
  const Json script = Json::array({
      testsupport::after("flow_progress", 1, 0, "hover",
                         {{"panel", "hud"}, {"target", {{"label", "Attach the notes"}}}}),
      testsupport::after("config", 1, 0, "click", {{"panel", "hud"}, {"target", {{"label", "Dismiss stage"}}}}),
  });
  HudHelper hud(hudScene(script));
  hud.send(progress("r1", kRunning));
  hud.waitForMouseTaken();
  const std::size_t before = hud.traceSize();
  hud.send(Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}});
  EXPECT_EQ(hud.next(), logLine("warn", kDisallowed));
  // The panel shrinks towards its top-right corner.
  const Json resized = hud.waitForPanelEvent("panel_frame", before);
  EXPECT_DOUBLE_EQ(resized["frame"][1].get<double>() + resized["frame"][3].get<double>(), 859);
  const Json panel = hud.finalPanel();
  EXPECT_EQ(panel["visible"], true);
  const std::vector<std::string> shown = names(panel["accessibility"]);
  EXPECT_FALSE(has(shown, "Attach the notes"));
  EXPECT_TRUE(has(shown, "Read the thread"));
  EXPECT_TRUE(has(shown, "Draft the agenda"));
}

// The header's close control is the first "xmark"; a hovered row's own is "Dismiss stage".
TEST(ProgressHudE2eTest, TheCloseControlHidesTheHudAndTellsTheHostNothing) {
  const Json close = {{"panel", "hud"}, {"target", {{"label", "xmark"}, {"index", 0}}}};
  HudHelper hud(hudScene(Json::array({testsupport::after("flow_progress", 1, 0, "hover", close),
                                      testsupport::after("config", 1, 0, "click", close)})));
  hud.send(progress("r1", kRunning));
  hud.waitForMouseTaken();
  hud.send(Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}});
  EXPECT_EQ(hud.next(), logLine("warn", kDisallowed));
  hud.waitForPanelEvent("panel_ordered_out");
  hud.send(Json{{"type", "synthesize_progress_open"}});
  EXPECT_EQ(hud.next(), logLine("warn", kOpenIgnored));
  const Json panel = hud.finalPanel();
  EXPECT_EQ(panel["visible"], false);
  EXPECT_EQ(panel["ignores_mouse"], true);
}

// The evidence mode from start to end: only the progress panel answers.
TEST(ProgressHudE2eTest, TheEvidenceModeDrivesThePanelFromShowToShutdown) {
  HudHelper hud(hudScene());
  hud.send(progress("r1", kRunning));
  hud.waitForPanelEvent("panel_ordered_in");
  hud.send(Json{{"type", "synthesize_progress_open"}});
  EXPECT_EQ(hud.next(), openAction("r1"));
  hud.send(Json{{"type", "hide_flow"}, {"request_id", "r1"}});
  EXPECT_EQ(hud.next(), logLine("warn", kDisallowed));
  hud.send(progress("r2", Json::array()));
  hud.send(Json{{"type", "synthesize_progress_open"}});
  EXPECT_EQ(hud.next(), logLine("warn", kOpenIgnored));
  hud.send(progress("r3", kRunning));
  hud.send(Json{{"type", "synthesize_progress_open"}});
  EXPECT_EQ(hud.next(), openAction("r3"));
  EXPECT_EQ(hud.scene().shutDown(), 0);
  const std::vector<Json> lines = hud.scene().trace();
  ASSERT_FALSE(lines.empty());
  const Json& last = lines.back();
  ASSERT_EQ(last.value("event", ""), "final_state");
  ASSERT_EQ(last["panels"].size(), 1u);
  EXPECT_EQ(last["panels"][0]["visible"], false) << "shutdown dismissed it";
  std::size_t shown = 0;
  for (const Json& line : lines) shown += line.value("event", "") == "panel_ordered_in" ? 1 : 0;
  EXPECT_EQ(shown, 2u);
}

TEST(ProgressHudE2eTest, HideFlowHidesTheHudInTheNormalMode) {
  SceneHelper helper(hudScene());
  helper.untilType("permission_status");
  helper.send(progress("r1", kRunning));
  helper.send(Json{{"type", "hide_flow"}, {"request_id", "another"}});
  helper.send(Json{{"type", "synthesize_progress_open"}});
  const std::vector<Json> seen = helper.until([](const Json& event) { return event.value("type", "") == "log"; });
  EXPECT_EQ(seen.back(), logLine("warn", kOpenIgnored));
  EXPECT_EQ(helper.shutDown(), 0);
  std::vector<std::string> panelEvents;
  for (const Json& line : helper.trace()) {
    const std::string event = line.value("event", "");
    if (event == "panel_ordered_in" || event == "panel_ordered_out") panelEvents.push_back(event);
  }
  EXPECT_EQ(panelEvents, (std::vector<std::string>{"panel_ordered_in", "panel_ordered_out"}));
}

// Ninety seconds of real time: the watchdog hides a panel whose task never reports again.
TEST(ProgressHudWatchdogSlowTest, TheHudHidesNinetySecondsAfterTheLastReport) {
  HudHelper hud(hudScene());
  hud.send(progress("r1", kRunning));
  // The watchdog is armed as the report runs, in the same turn as the trace's record of the line
  // (the panel is made after its view is built, and shows later still, when the fonts load); the
  // trace keeps whole milliseconds.
  const Json reported = hud.waitForTrace([](const Json& line) {
    return line.value("event", "") == "host_line" && line.value("type", "") == "flow_progress";
  });
  const Json out = hud.waitForTrace([](const Json& line) { return line.value("event", "") == "panel_ordered_out"; }, 0,
                                    std::chrono::seconds(150));
  ASSERT_TRUE(reported.is_object());
  ASSERT_TRUE(out.is_object());
  EXPECT_GE(out["t"].get<std::int64_t>() - reported["t"].get<std::int64_t>(), 90'000 - 1);
  EXPECT_EQ(hud.finalPanel()["visible"], false);
}

}  // namespace
}  // namespace zorvat
