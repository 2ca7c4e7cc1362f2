// Commands the helper answers by itself before the host has configured it.

#include <gtest/gtest.h>

#include "support/keys_e2e.h"

namespace zorvat {
namespace {

using namespace testsupport;

// Sends two recapture commands before any config, one per capture flag, and expects each to come
// back as a screen_task_recaptured answer with failure code "disabled".
TEST(KeysDispatchE2eTest, ARecaptureBeforeConfigIsRefusedAsDisabled) {
  SceneHelper helper(sceneWith(Json::array(), Json::array()));
  helper.untilType("permission_status");
  for (const char* flag : {"local_ocr_required", "visual_capture_required"}) {
    Json command = {{"type", "recapture_screen_task"},
                    {"request_id", "task-1"},
                    {"challenge_id", std::string("ch-") + flag},
                    {"expected_bundle_id", "com.example.app"},
                    {"expected_window_ref", "w-1"}};
    // The command is rebuilt on each pass, so only one flag is set at a time. The flag is also
    // part of the challenge id, such as "ch-local_ocr_required", which ties the answer to its own
    // command.
    command[flag] = true;
    helper.send(command);
    const Json answer = helper.next();
    EXPECT_EQ(answer["type"], "screen_task_recaptured") << answer.dump();
    EXPECT_EQ(answer["challenge_id"], std::string("ch-") + flag);
    EXPECT_EQ(answer["failure_code"], "disabled");
  }
  EXPECT_EQ(helper.shutDown(), 0);
}

}  // namespace
}  // namespace zorvat
