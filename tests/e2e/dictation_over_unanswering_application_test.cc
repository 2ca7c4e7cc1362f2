// A voice session through the executable over the shipped scene's messaging application, answering
// every read after 10 s (and hung outright): the stop is written at once, host lines are answered
// while the application is slow, the host's insert for the session gets its answer, and the helper
// ends promptly on "shutdown". The application's delays run in real time here, so the bounds sit
// far above what the helper's looks (a quarter of a second each) take, with room for a loaded
// machine under a sanitizer, and below what a single read left to the application would take.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/dictation_insert_command.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::SceneHelper;
using Clock = std::chrono::steady_clock;

constexpr const char* kNoCandidate = "synthesize_cursor_selection ignored: no candidate visible";

struct Case {
  const char* name;
  Json faults;  // the messaging application's, in place of the scene's
};

class DictationOverUnansweringApplicationTest : public ::testing::TestWithParam<Case> {};

TEST_P(DictationOverUnansweringApplicationTest, TheSessionAndTheHostAreAnsweredAndTheHelperEndsAtOnce) {
  Json scene = testsupport::shippedScene("hung_chat.json");
  scene["applications"][0]["faults"] = GetParam().faults;
  SceneHelper helper(scene);
  helper.send(Json{{"type", "config"},
                   {"enabled", true},
                   {"allowlist", Json::array()},
                   {"voice_input_enabled", true},
                   {"host_managed_voice_input_shortcut", true}});
  helper.send(Json{{"type", "host_trigger_voice_input"}});
  const std::vector<Json> started = helper.untilType("dictation_trigger");
  ASSERT_EQ(started.back().value("action", ""), "start") << Json(started).dump();

  const Clock::time_point stopped = Clock::now();
  helper.send(Json{{"type", "host_trigger_voice_input"}});
  helper.send(Json{{"type", "synthesize_cursor_selection"}});
  Json stop;
  bool answered = false;
  helper.until([&](const Json& event) {
    if (event["type"] == "dictation_trigger") stop = event;
    if (event == testsupport::logLine("warn", kNoCandidate)) answered = true;
    return !stop.is_null() && answered;
  });
  const auto waited = Clock::now() - stopped;
  ASSERT_EQ(stop.value("action", ""), "stop");
  EXPECT_EQ(stop["request_id"], started.back()["request_id"]);
  EXPECT_TRUE(answered);
  EXPECT_LT(waited, std::chrono::seconds(8)) << "the stop's look and the host line waited for the application";

  // The stop's look ran out before the field was read: no field was kept for the session.
  helper.send(testsupport::performDictationInsertCommand(stop["request_id"], "hello", 60'000));
  const std::vector<Json> performed = helper.untilType("dictation_insert_result");
  ASSERT_EQ(performed.back()["type"], "dictation_insert_result") << Json(performed).dump();
  EXPECT_EQ(performed.back()["outcome"], "no_destination");

  // The helper ends in about 10 ms; held by the application's reads it took minutes. The bound
  // leaves room for a sanitizer's leak check at exit on a busy machine.
  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(helper.shutDown(), 0);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Applications, DictationOverUnansweringApplicationTest,
                         ::testing::Values(Case{"answering_late", Json{{"*", {{"delay_ms", 10'000}}},
                                                                       {"settable", {{"delay_ms", 10'000}}}}},
                                           Case{"hung", Json{{"*", {{"hang", true}}}}}),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
