// Screen recording not granted, through the executable on a shipped scene: the window list still
// answers, but the platform declines every screenshot, so the helper reports the missing
// permission, the cursor trigger takes the conversation path and a visual recapture answers
// "capture_failed". Once the user grants the permission, the same recapture carries the screenshot.

#include <gtest/gtest.h>

#include "base/digest.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::SceneHelper;
using testsupport::shippedScene;

const std::string kWindowRef = sha256Hex("com.example.notes|812|(100.0, 50.0, 720.0, 450.0)");

Json config() {
  return Json{{"type", "config"},
              {"enabled", true},
              {"action_enabled", true},
              {"screen_observation_enabled", true},
              {"screen_visual_observation_enabled", true},
              {"allowlist", {"com.example.notes"}}};
}

Json visualRecapture(const std::string& requestId) {
  return Json{{"type", "recapture_screen_task"},   {"request_id", requestId},
              {"challenge_id", "ch-" + requestId}, {"expected_bundle_id", "com.example.notes"},
              {"expected_window_ref", kWindowRef}, {"visual_capture_required", true}};
}

bool hasType(const std::vector<Json>& events, const char* type) {
  for (const Json& event : events) {
    if (event["type"] == type) return true;
  }
  return false;
}

TEST(ScreenRecordingE2ETest, WithoutThePermissionScreenshotsFailUntilTheUserGrantsIt) {
  SceneHelper helper(shippedScene("notes_without_screen_recording.json"));
  const std::vector<Json> start = helper.untilType("permission_status");
  ASSERT_EQ(start.back()["type"], "permission_status");
  EXPECT_EQ(start.back()["screen_capture_readiness"], "permission_required");
  helper.send(config());

  helper.send(Json{{"type", "synthesize_cursor_trigger"}});
  const std::vector<Json> cursor = helper.untilType("mouse_event");
  ASSERT_EQ(cursor.back()["type"], "mouse_event") << Json(cursor).dump().substr(0, 600);
  EXPECT_NE(cursor.back().value("context_text", "").find("Agenda for Monday"), std::string::npos);
  EXPECT_FALSE(hasType(cursor, "visual_draft_trigger"));

  helper.send(visualRecapture("task-1"));
  const Json declined = helper.untilType("screen_task_recaptured").back();
  EXPECT_EQ(declined["status"], "rejected") << declined.dump();
  EXPECT_EQ(declined["failure_code"], "capture_failed");
  EXPECT_FALSE(declined.contains("screen_capture_indicator_shown_at"));

  helper.send(config());  // the scene grants screen recording after the second config
  const std::vector<Json> granted = helper.until([](const Json& event) {
    return event["type"] == "permission_status" && event["screen_capture_readiness"] == "ready";
  });
  ASSERT_FALSE(granted.back().is_null()) << "no permission_status with the permission granted";
  helper.send(visualRecapture("task-2"));
  const Json captured = helper.untilType("screen_task_recaptured").back();
  EXPECT_EQ(captured["status"], "captured") << captured.dump().substr(0, 400);
  EXPECT_FALSE(captured.contains("failure_code"));
  EXPECT_TRUE(captured.contains("visual_context"));
  EXPECT_TRUE(captured.contains("screen_capture_indicator_shown_at"));
  EXPECT_EQ(helper.shutDown(), 0);

  // Each capture asked for the window's pixels: the first two were declined, the last one answered.
  int screenshots = 0;
  for (const Json& line : helper.trace()) screenshots += line.value("event", "") == "window_screenshot" ? 1 : 0;
  EXPECT_EQ(screenshots, 3);
}

}  // namespace
}  // namespace zorvat
