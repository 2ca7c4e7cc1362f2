// The sound cues and the auxiliary panels through the executable on a simulated desktop: each
// Tavro Cursor request plays the raised cue on a sound set up once, a sound that cannot be set up
// says so at every request while the requests go on, and shutdown makes the burst panel and leaves
// it hidden.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::logLine;
using testsupport::SceneHelper;
using testsupport::shippedScene;

constexpr const char* kSoundFile = "/System/Library/Sounds/Bottle.aiff";

Json config() { return Json{{"type", "config"}, {"enabled", true}, {"allowlist", Json::array()}}; }

std::vector<Json> traceOf(const std::vector<Json>& trace, const std::string& event) {
  std::vector<Json> found;
  for (const Json& line : trace) {
    if (line.value("event", "") == event) found.push_back(line);
  }
  return found;
}

// Runs the scene's two requests (a config each, up to its mouse event), shuts the helper down and
// answers every event it wrote; the trace is complete afterwards.
std::vector<Json> twoRequests(SceneHelper& helper) {
  std::vector<Json> events;
  for (int request = 0; request < 2; ++request) {
    helper.send(config());
    std::vector<Json> seen = helper.untilType("mouse_event");
    EXPECT_EQ(seen.back()["type"], "mouse_event") << "request " << request;
    events.insert(events.end(), seen.begin(), seen.end());
  }
  EXPECT_EQ(helper.shutDown(), 0);
  return events;
}

int count(const std::vector<Json>& events, const Json& wanted) {
  return static_cast<int>(std::count(events.begin(), events.end(), wanted));
}

TEST(SoundCuesE2E, EachRequestPlaysTheRaisedCueOnOneSetUp) {
  SceneHelper helper(shippedScene("chat_sound_cues.json"));
  const std::vector<Json> events = twoRequests(helper);
  const std::vector<Json> trace = helper.trace();

  const std::vector<Json> setUps = traceOf(trace, "sound_set_up");
  ASSERT_EQ(setUps.size(), 1u);
  EXPECT_EQ(setUps[0]["file"], kSoundFile);
  const std::vector<Json> cues = traceOf(trace, "sound_cue");
  ASSERT_EQ(cues.size(), 2u);
  for (const Json& cue : cues) {
    EXPECT_EQ(cue["pitch_cents"], 900);
    EXPECT_EQ(cue["volume"], 0.3);
  }
}

struct FailureCase {
  const char* name;
  const char* sound;   // the scene's setting
  const char* reason;  // traced
  const char* line;    // logged
};

class SoundCuesFailureE2E : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SoundCuesFailureE2E, EveryRequestLogsTheFailureAndStillSendsItsMouseEvent) {
  const FailureCase& c = GetParam();
  Json scene = shippedScene("chat_sound_cues.json");
  scene["sound"] = c.sound;
  SceneHelper helper(scene);
  const std::vector<Json> events = twoRequests(helper);
  const std::vector<Json> trace = helper.trace();

  EXPECT_EQ(count(events, logLine("info", c.line)), 2) << "tried again at the second request";
  const std::vector<Json> failures = traceOf(trace, "sound_set_up_failed");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0]["reason"], c.reason);
  EXPECT_EQ(failures[0]["file"], kSoundFile);
  EXPECT_TRUE(traceOf(trace, "sound_cue").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SoundCuesFailureE2E,
                         ::testing::Values(FailureCase{"Load", "load_fails", "load", "overlay_sound_load_failed"},
                                           FailureCase{"Engine", "engine_fails", "engine",
                                                       "overlay_sound_engine_failed"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AuxiliaryPanelsE2E, ShutdownMakesTheBurstPanelAndLeavesItHidden) {
  SceneHelper helper(shippedScene("empty_granted.json"));
  EXPECT_EQ(helper.next()["type"], "ready");
  EXPECT_EQ(helper.shutDown(), 0);
  const std::vector<Json> trace = helper.trace();

  std::vector<Json> created = traceOf(trace, "panel_created");
  std::erase_if(created, [](const Json& line) { return line["panel"] != "cursor_burst"; });
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["frame"], Json::array({0, 0, 220, 220}));
  EXPECT_EQ(created[0]["level"], 5);
  EXPECT_EQ(created[0]["ignores_mouse"], true);
  EXPECT_TRUE(traceOf(trace, "panel_ordered_in").empty());

  const std::vector<Json> finalState = traceOf(trace, "final_state");
  ASSERT_EQ(finalState.size(), 1u);
  bool listed = false;
  for (const Json& panel : finalState[0]["panels"]) {
    if (panel["panel"] != "cursor_burst") continue;
    listed = true;
    EXPECT_EQ(panel["visible"], false);
  }
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace zorvat
