// The trace in memory and on file: the file holds every line whether or not a test keeps them, and
// the desktop the executable builds keeps none (reading them stops the process, so a test that
// forgot to ask for them cannot pass on an empty trace).

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/sim/sim_desktop.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

constexpr const char* kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{"pid": 1, "bundle_id": "com.example.one", "name": "One",
    "windows": [{"number": 1, "bounds": [0, 0, 10, 10],
      "children": [{"id": "field", "role": "AXTextField", "settable": ["AXValue"]}]}]}],
  "frontmost": 1,
  "script": [{"at_ms": 5, "activate": {"pid": 1}}]})";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The same session on a desktop that keeps its lines or not: a scene, a write, its script run, the end.
std::string traceFileOf(SimTraceLines keep, std::vector<Json>* kept) {
  char path[] = "/tmp/zorvat-sim-trace-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  SimDesktop desktop(keep);
  EXPECT_TRUE(desktop.world().openTraceFile(path).ok());
  testsupport::buildSceneText(desktop, kScene);
  const AXElement field{1, 2};
  EXPECT_EQ(desktop.services.accessibility.setAttributeValue(field, "AXValue", AXValue("hi")), AXError::kSuccess);
  desktop.loop.advance(10);
  desktop.services.session.endSession();
  if (kept != nullptr) *kept = desktop.world().traceLines();
  std::string text = readFile(path);
  unlink(path);
  return text;
}

TEST(SimTraceTest, TheFileHoldsEveryLineAndTheFinalStateWhetherOrNotTheyAreKept) {
  std::vector<Json> kept;
  const std::string keeping = traceFileOf(SimTraceLines::kKeep, &kept);
  const std::string discarding = traceFileOf(SimTraceLines::kDiscard, nullptr);
  EXPECT_EQ(discarding, keeping);

  std::vector<Json> written;
  std::istringstream lines(discarding);
  for (std::string text; std::getline(lines, text);) written.push_back(Json::parse(text));
  EXPECT_EQ(written, kept);
  std::vector<std::string> events;
  for (const Json& line : written) events.push_back(line.value("event", ""));
  EXPECT_EQ(events,
            (std::vector<std::string>{std::string(SimTraceEvent::kAccessibilityWrite),
                                      std::string(SimTraceEvent::kStepRun), std::string(SimTraceEvent::kFinalState)}));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back()["applications"][0]["changed_elements"][0]["value"], "hi");
}

TEST(SimTraceDeathTest, TheExecutablesDesktopKeepsNoLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ManualMainLoop loop;
  SimPermissions permissions;
  // Built as the executable builds it.
  SimDesktopServices desktop(loop, permissions,
                             [&loop](std::int64_t nanos) { loop.manualClock().advanceNanos(nanos); });
  desktop.world.trace(SimTraceEvent::kStepRun, {{"step", 0}});
  desktop.session.endSession();
  EXPECT_DEATH(desktop.world.traceLines(), "trace lines read but not kept");
}

}  // namespace
}  // namespace zorvat
