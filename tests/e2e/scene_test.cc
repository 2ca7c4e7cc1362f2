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
  const char* scene;        // written to the scene file; nullptr: the scene variable names a missing file
  const char* stderrTail;   // after "simulated desktop scene <path>: "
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
    ::testing::Values(
        LoadRefusal{"missingFile", nullptr, "No such file or directory"},
        LoadRefusal{"notJson", "{\"scene\":", "not a JSON object (malformed, duplicate key, too deep or invalid UTF-8)"},
        LoadRefusal{"unknownKey", R"({"scene": "zorvat-simulated-desktop/v1", "colour": 1})", "unknown key \"colour\""},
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

}  // namespace
}  // namespace zorvat
