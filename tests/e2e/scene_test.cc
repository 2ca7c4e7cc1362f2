// The helper in front of a simulated desktop scene, seen from the host: a scene that cannot be
// loaded refuses the start (one message on standard error, status 2, nothing on standard output);
// a scripted permission change reaches the host through the permission monitor; the trace records
// the script and ends with the final state.

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "support/scene_process.h"

namespace zorvat {
namespace {

using testsupport::SceneProcess;
using testsupport::Subprocess;

Json nextEvent(Subprocess& helper) {
  const std::optional<std::string> line = helper.readLine();
  if (!line) return Json();
  JsonReadResult read = readJson(*line);
  return read ? *read : Json(*line);
}

struct LoadRefusal {
  const char* name;
  const char* scene;       // written to the scene file; nullptr: the scene variable names a missing file
  const char* stderrTail;  // after "simulated desktop scene <path>: "
};

class SceneLoadRefusalTest : public ::testing::TestWithParam<LoadRefusal> {};

TEST_P(SceneLoadRefusalTest, RefusesTheStartWithOneMessageAndStatusTwo) {
  const LoadRefusal& c = GetParam();
  SceneProcess scene(c.scene == nullptr ? "" : c.scene);
  Subprocess::Options options;
  const std::string path = c.scene == nullptr ? scene.scenePath() + ".missing" : scene.scenePath();
  options.environment[SceneProcess::kSceneVariable] = path;
  Subprocess& helper = scene.start(options);
  EXPECT_FALSE(helper.readLine().has_value()) << "nothing reaches the host, not even ready";
  EXPECT_EQ(helper.waitForExit(), 2);
  EXPECT_EQ(helper.readAllStderr(), "simulated desktop scene " + path + ": " + c.stderrTail + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneLoadRefusalTest,
    ::testing::Values(LoadRefusal{"missingFile", nullptr, "No such file or directory"},
                      LoadRefusal{"notJson", "{\"scene\":\n  \"zorvat-simulated-desktop/v1\"\n  \"colour\": 1}",
                                  "not valid JSON: reading stopped at line 3, column 10"},
                      LoadRefusal{"misspeltHostCommand", R"({"scene": "zorvat-simulated-desktop/v1",
                    "script": [{"after": {"host_command": "draft_dne"}, "tap_timeout": {}}]})",
                                  "script[0].after.host_command: names no host command: \"draft_dne\""},
                      LoadRefusal{"unknownKey", R"({"scene": "zorvat-simulated-desktop/v1", "colour": 1})",
                                  "unknown key \"colour\""},
                      LoadRefusal{"danglingReference", R"({"scene": "zorvat-simulated-desktop/v1", "frontmost": 5})",
                                  "frontmost: names no application of the scene"}),
    [](const ::testing::TestParamInfo<LoadRefusal>& param) { return std::string(param.param.name); });

TEST(SceneTraceRefusalTest, ATraceFileThatCannotBeOpenedRefusesTheStart) {
  SceneProcess scene(R"({"scene": "zorvat-simulated-desktop/v1"})");
  Subprocess::Options options;
  options.environment[SceneProcess::kTraceVariable] = scene.tracePath() + "/no/such/folder/trace";
  Subprocess& helper = scene.start(options);
  EXPECT_FALSE(helper.readLine().has_value());
  EXPECT_EQ(helper.waitForExit(), 2);
  EXPECT_EQ(helper.readAllStderr(), "simulated desktop trace: cannot open " + scene.tracePath() +
                                        "/no/such/folder/trace: No such file or directory\n");
}

TEST(SceneTraceRefusalTest, ASnapshotFolderThatCannotBeWrittenRefusesTheStart) {
  SceneProcess scene(R"({"scene": "zorvat-simulated-desktop/v1"})");
  const struct {
    std::string folder;
    const char* reason;
  } cases[] = {{scene.tracePath() + ".missing", "No such file or directory"}, {scene.scenePath(), "Not a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SceneProcess run(R"({"scene": "zorvat-simulated-desktop/v1"})");
    Subprocess::Options options;
    options.environment["ZORVAT_SIMULATED_DESKTOP_SNAPSHOTS"] = c.folder;
    Subprocess& helper = run.start(options);
    EXPECT_FALSE(helper.readLine().has_value());
    EXPECT_EQ(helper.waitForExit(), 2);
    EXPECT_EQ(helper.readAllStderr(),
              "simulated desktop snapshots: cannot write into " + c.folder + ": " + c.reason + "\n");
  }
}

// Every host line shows in the trace, in order and at its time; a dropped one says so, with the
// type it named when it had one, so a host's test sees the line it got wrong.
TEST(SceneTraceTest, RecordsEveryHostLineAndWhetherItWasDropped) {
  SceneProcess scene(R"({"scene": "zorvat-simulated-desktop/v1"})");
  Subprocess& helper = scene.start();
  EXPECT_EQ(nextEvent(helper)["type"], "ready");
  for (const char* line : {R"({"type":"config","allowlist":[],"enabled":true})", R"({"type":"show_panel"})", "not json",
                           R"({"type":"show_pannel","request_id":"r"})", R"([1])",
                           R"({"type":"hide_panel","request_id":"r"})", R"({"type":"shutdown"})"}) {
    ASSERT_TRUE(helper.writeLine(line));
  }
  while (helper.readLine()) {
  }
  EXPECT_EQ(helper.waitForExit(), 0);
  std::vector<Json> lines;
  for (Json line : scene.traceOf("host_line")) {
    EXPECT_TRUE(line.contains("t"));
    line.erase("t");
    line.erase("event");
    lines.push_back(line);
  }
  EXPECT_EQ(Json(lines), Json::parse(R"([{"type": "config"}, {"type": "show_panel", "dropped": true},
    {"dropped": true}, {"type": "show_pannel", "dropped": true}, {"dropped": true}, {"type": "hide_panel"},
    {"type": "shutdown"}])"));
}

TEST(ScenePermissionTest, AScriptedGrantReachesTheHostAsPermissionStatus) {
  SceneProcess scene(R"({
    "scene": "zorvat-simulated-desktop/v1",
    "permissions": {"accessibility": false, "input_monitoring": true},
    "script": [{"after": {"host_command": "config", "occurrence": 1}, "delay_ms": 50,
                "permission": {"accessibility": true}}]})");
  Subprocess& helper = scene.start();
  EXPECT_EQ(nextEvent(helper)["type"], "ready");
  Json status;
  for (int i = 0; i < 4 && status.is_null(); ++i) {
    const Json event = nextEvent(helper);
    if (event.value("type", "") == "permission_status") status = event;
  }
  EXPECT_EQ(status.value("accessibility", true), false);
  EXPECT_EQ(status.value("input_monitoring", false), true);

  ASSERT_TRUE(helper.writeLine(R"({"type":"config","allowlist":[],"enabled":true})"));
  // The monitor samples every two seconds; the first sample after the grant reports it.
  Json granted;
  for (int i = 0; i < 20 && granted.is_null(); ++i) {
    const Json event = nextEvent(helper);
    ASSERT_FALSE(event.is_null()) << "output ended before the grant was reported";
    if (event.value("type", "") == "permission_status" && event.value("accessibility", false)) granted = event;
  }
  EXPECT_EQ(granted.value("input_monitoring", false), true);

  ASSERT_TRUE(helper.writeLine(R"({"type":"shutdown"})"));
  while (helper.readLine()) {
  }
  EXPECT_EQ(helper.waitForExit(), 0);
  const std::vector<Json> steps = scene.traceOf("step_run");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]["action"], "permission");
  EXPECT_EQ(steps[0]["accessibility"], true);
  const std::vector<Json> lines = scene.traceLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["event"], "final_state") << "the last line is the final state";
  EXPECT_EQ(lines.back()["permissions"]["accessibility"], true);
}

TEST(SceneTraceTest, RecordsTheHelpersAccessibilityWritesWithTheirResults) {
  // Chrome builds its tree on request; once the host's list names it, activating it makes the
  // focus observer switch the tree on, and the trace says so with the application's answer. The
  // focus change after it tells the test (through a focus_event) that all this has happened.
  SceneProcess scene(R"({
    "scene": "zorvat-simulated-desktop/v1",
    "permissions": {"accessibility": true, "input_monitoring": true},
    "applications": [
      {"pid": 40, "bundle_id": "com.apple.TextEdit", "name": "TextEdit"},
      {"pid": 41, "bundle_id": "com.google.Chrome", "name": "Google Chrome", "activation": true,
       "settable": ["AXManualAccessibility"],
       "windows": [{"number": 7, "bounds": [0, 0, 800, 600], "children": [{"id": "page", "role": "AXWebArea"}]}]}],
    "frontmost": 40,
    "script": [{"after": {"host_command": "config"}, "delay_ms": 20, "activate": {"pid": 41}},
               {"after": {"host_command": "config"}, "delay_ms": 60, "focus": {"pid": 41, "element": "page"}}]})");
  Subprocess& helper = scene.start();
  ASSERT_TRUE(helper.writeLine(R"({"type":"config","allowlist":["com.google.Chrome"],"enabled":true})"));
  Json focus;
  for (int i = 0; i < 10 && focus.is_null(); ++i) {
    const Json event = nextEvent(helper);
    ASSERT_FALSE(event.is_null()) << "output ended before the focus event";
    if (event.value("type", "") == "focus_event") focus = event;
  }
  EXPECT_EQ(focus,
            (Json{{"type", "focus_event"}, {"bundle_id", "com.google.Chrome"}, {"pid", 41}, {"role", "AXWebArea"}}));
  ASSERT_TRUE(helper.writeLine(R"({"type":"shutdown"})"));
  while (helper.readLine()) {
  }
  EXPECT_EQ(helper.waitForExit(), 0);
  const std::vector<Json> activated = scene.traceOf("ax_tree_activated");
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0]["pid"], 41);
  EXPECT_EQ(activated[0]["attribute"], "AXManualAccessibility");
  EXPECT_EQ(activated[0]["value"], true);
  EXPECT_EQ(activated[0]["result"], 0);
}

}  // namespace
}  // namespace zorvat
