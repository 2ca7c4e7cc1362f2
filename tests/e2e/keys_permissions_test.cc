// Permissions arriving while the helper runs: the key tap and the focus observer are armed once,
// in the order the host hears about it.

#include <gtest/gtest.h>

#include "support/keys_e2e.h"

namespace zorvat {
namespace {

using namespace testsupport;

// Checks what the host is told about permissions, both when none is granted and when accessibility
// arrives during the run. Both tests compare whole lines in order, using this builder for the
// expected status. Its screen capture field is fixed, because neither scene grants that
// permission.
Json status(bool accessibility, bool inputMonitoring, bool voiceReady) {
  return Json{{"type", "permission_status"},
              {"accessibility", accessibility},
              {"input_monitoring", inputMonitoring},
              {"voice_input_ready", voiceReady},
              {"screen_capture_readiness", "permission_required"}};
}

TEST(KeysPermissionsE2eTest, NothingGrantedWarnsTwiceThenReports) {
  SceneHelper helper(sceneWith(Json::array(), Json::array(), false, false));
  // Each next() takes a single line, so these expectations fix the order: ready, the tap's
  // warning, the observer's warning, then the status.
  EXPECT_EQ(helper.next(), (Json{{"type", "ready"}, {"version", "0.1.0"}}));
  EXPECT_EQ(helper.next(),
            logLine("warn", "EventTap: accessibility not granted; will retry on permission_status flip"));
  EXPECT_EQ(helper.next(),
            logLine("warn", "FocusObserver: accessibility not granted; will retry on permission_status flip"));
  EXPECT_EQ(helper.next(), status(false, false, false));
  EXPECT_EQ(helper.shutDown(), 0);
}

TEST(KeysPermissionsE2eTest, AccessibilityGrantedLaterArmsTheTapOnce) {
  SceneHelper helper(sceneWith(
      Json::array(), Json::array({after("config", 1, 0, "permission", {{"accessibility", true}})}), false, true));
  helper.untilType("permission_status");
  helper.send(Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}});
  // The first status was already consumed above, so the list starts after it. Waiting for
  // voice_input_ready to be true matters because a status with accessibility granted but voice not
  // ready comes first.
  const std::vector<Json> seen = helper.until(
      [](const Json& event) { return event["type"] == "permission_status" && event["voice_input_ready"] == true; });
  EXPECT_EQ(seen, (std::vector<Json>{
                      status(true, true, false),
                      logLine("info", "Accessibility granted \xE2\x80\x94 arming EventTap + FocusObserver"),
                      logLine("info", "EventTap started"),
                      status(true, true, true),
                  }));
  EXPECT_EQ(helper.shutDown(), 0);
  int created = 0;
  // The tap is counted in the desktop's trace, where a second creation would show as another
  // tap_created line.
  for (const Json& line : helper.trace()) created += line["event"] == "tap_created" ? 1 : 0;
  EXPECT_EQ(created, 1);
}

}  // namespace
}  // namespace zorvat
