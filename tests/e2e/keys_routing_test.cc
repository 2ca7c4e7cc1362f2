// Keys of the simulated user through the helper's tap: a hotkey capture answered by a key press,
// and a voice session started, stopped and cancelled by double taps and Escape.

#include <gtest/gtest.h>

#include "support/keys_e2e.h"

namespace zorvat {
namespace {

using namespace testsupport;

// Scripted key presses run against the helper, each script being set off by a host command, and
// the lines sent back to the host are checked. One test expects a pending hotkey capture to take
// the pressed key, the other follows a voice session from start to cancel. Key code 96 comes back
// as "key:mac-96".
TEST(KeysRoutingE2eTest, ACapturePendingIsAnsweredByTheNextKey) {
  SceneHelper helper(sceneWith(
      Json::array(), Json::array({after("capture_hotkey", 1, 0, "key", {{"type", "key_down"}, {"key_code", 96}})})));
  helper.untilType("permission_status");
  helper.send(Json{{"type", "capture_hotkey"}, {"feature", "tavro_action"}, {"capture_id", "cap-7"}});
  EXPECT_EQ(helper.next(), (Json{{"type", "hotkey_captured"},
                                 {"feature", "tavro_action"},
                                 {"capture_id", "cap-7"},
                                 {"hotkey", "key:mac-96"}}));
  EXPECT_EQ(helper.shutDown(), 0);
}

TEST(KeysRoutingE2eTest, VoiceDoubleTapsStartAndStopAndEscapeCancels) {
  // Times count from the config command. The application is activated at 0 so that it is in front
  // before the first double tap at 50. The second double tap follows 650 ms later, far more than
  // the 40 ms gap within a pair, so the two stay separate gestures.
  const Json script = Json::array({
      after("config", 1, 0, "activate", {{"pid", 700}}),
      after("config", 1, 50, "double_tap", {{"hotkey", "rightCommand"}, {"gap_ms", 40}}),
      after("config", 1, 700, "double_tap", {{"hotkey", "rightCommand"}, {"gap_ms", 40}}),
      after("config", 1, 1400, "key", {{"type", "key_down"}, {"key_code", 53}}),
  });
  SceneHelper helper(sceneWith(Json::array({chatApplication(700, "com.apple.Terminal")}), script));
  helper.untilType("permission_status");
  helper.send(Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}, {"voice_input_enabled", true}});

  std::vector<Json> triggers;
  while (triggers.size() < 3) {
    const Json event = helper.next();
    // A null event means the output has ended; without this stop the loop would wait for triggers
    // that can't come.
    ASSERT_FALSE(event.is_null()) << "the helper stopped before the third dictation_trigger";
    if (event["type"] == "dictation_trigger") triggers.push_back(event);
  }
  EXPECT_EQ(triggers[0]["action"], "start");
  EXPECT_EQ(triggers[1]["action"], "stop");
  EXPECT_EQ(triggers[2]["action"], "cancel");
  for (const Json& trigger : triggers) {
    // Stop and cancel must carry the request id that start introduced, so the host can match them
    // to one session.
    EXPECT_EQ(trigger["request_id"], triggers[0]["request_id"]);
    EXPECT_EQ(trigger["application_category"], "code");
  }
  EXPECT_EQ(helper.shutDown(), 0);
}

}  // namespace
}  // namespace zorvat
