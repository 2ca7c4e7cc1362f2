// Dictation through the executable on the shipped compose scene: a voice session started and
// stopped by double taps of the voice hotkey, then the host's insert for that session. The field
// kept at the stop receives the transcript at its caret; a field the user typed into since is left
// alone; an id is performed once; a deadline too close is refused and one already past is never
// answered. Real time: the deadlines are set from the clock the helper reads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/dictation_insert_command.h"
#include "support/keys_e2e.h"

namespace zorvat {
namespace {

// A text member of a trace line, empty when absent or of another kind.
std::string textAt(const Json& object, std::string_view key) {
  const std::string* text = stringValue(findKey(object, key));
  return text != nullptr ? *text : std::string();
}

using testsupport::after;
using testsupport::SceneHelper;

constexpr int kMessages = 812;

Json composeScene(Json script) {
  const std::filesystem::path file = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                     "tools" / "scenes" / "dictation_compose.json";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  JsonReadResult read = readJson(text.str());
  if (!read) throw std::runtime_error("unreadable scene " + file.string());
  Json scene = *read;
  scene["script"] = std::move(script);
  return scene;
}

// A deadline that only a hung helper misses, however loaded the machine.
constexpr std::int64_t kAmpleMillis = 60'000;

Json performCommand(const std::string& requestId, const std::string& text, std::int64_t performByFromNowMs) {
  return testsupport::performDictationInsertCommand(requestId, text, performByFromNowMs);
}

// The voice session's double taps: start 50 ms after the config, stop 700 ms after it.
Json voiceSession(Json extraSteps = Json::array()) {
  Json steps = Json::array({
      after("config", 1, 50, "double_tap", {{"hotkey", "rightCommand"}, {"gap_ms", 40}}),
      after("config", 1, 700, "double_tap", {{"hotkey", "rightCommand"}, {"gap_ms", 40}}),
  });
  for (const Json& step : extraSteps) steps.push_back(step);
  return steps;
}

class DictationE2eTest : public ::testing::Test {
 protected:
  void start(Json script) {
    helper = std::make_unique<SceneHelper>(composeScene(std::move(script)));
    helper->untilType("permission_status");
    helper->send(
        Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}, {"voice_input_enabled", true}});
  }
  // The request id of the session, once its stop has reached the host.
  std::string stoppedRequestId() {
    std::string requestId;
    for (int seen = 0; seen < 2;) {
      const Json event = helper->next();
      if (event.is_null()) {
        ADD_FAILURE() << "the helper stopped before the voice stop";
        return {};
      }
      if (event["type"] != "dictation_trigger") continue;
      EXPECT_EQ(event["action"], seen == 0 ? "start" : "stop");
      requestId = event["request_id"].get<std::string>();
      ++seen;
    }
    return requestId;
  }
  Json nextResult() {
    const std::vector<Json> seen = helper->untilType("dictation_insert_result");
    return seen.back();
  }
  // The compose field as the trace's final state shows it, once the helper has ended.
  Json finalCompose() {
    EXPECT_EQ(helper->shutDown(), 0);
    for (const Json& line : helper->trace()) {
      if (textAt(line, "event") != "final_state") continue;
      for (const Json& app : line["applications"]) {
        if (app["pid"] != kMessages) continue;
        for (const Json& element : app["changed_elements"]) {
          if (textAt(element, "id") == "compose") return element;
        }
      }
    }
    return Json();
  }
  // Waits (bounded generously, so load cannot fail it) until the scene's script has run a step of
  // this action.
  bool stepRan(const char* action) {
    return helper
        ->waitForTrace([&](const std::vector<Json>& lines) {
          return std::any_of(lines.begin(), lines.end(), [&](const Json& line) {
            return textAt(line, "event") == "step_run" && textAt(line, "action") == action;
          });
        })
        .has_value();
  }

  std::unique_ptr<SceneHelper> helper;
};

TEST_F(DictationE2eTest, TheTranscriptLandsAtTheCaretOfTheFieldKeptAtTheStop) {
  start(voiceSession());
  const std::string requestId = stoppedRequestId();
  helper->send(performCommand(requestId, "noon tomorrow", kAmpleMillis));
  const Json result = nextResult();
  EXPECT_EQ(result["request_id"], requestId);
  EXPECT_EQ(result["outcome"], "inserted");
  EXPECT_TRUE(result["failure_code"].is_null());

  // The same id again is a duplicate, whatever the field holds now.
  helper->send(performCommand(requestId, "noon tomorrow", kAmpleMillis));
  const Json again = nextResult();
  EXPECT_EQ(again["outcome"], "failed");
  EXPECT_EQ(again["failure_code"], "duplicate_request");

  const Json compose = finalCompose();
  EXPECT_EQ(compose["value"], "See you at noon tomorrow");
  EXPECT_EQ(compose["selection"], Json::array({24, 0}));
}

TEST_F(DictationE2eTest, TypingBetweenStopAndPerformLeavesNoDestination) {
  start(voiceSession(Json::array(
      {after("config", 1, 1200, "type_text", {{"pid", kMessages}, {"element", "compose"}, {"text", "5"}})})));
  const std::string requestId = stoppedRequestId();
  ASSERT_TRUE(stepRan("type_text"));
  helper->send(performCommand(requestId, "noon", kAmpleMillis));
  const Json result = nextResult();
  EXPECT_EQ(result["outcome"], "no_destination");
  EXPECT_TRUE(result["failure_code"].is_null());
  EXPECT_EQ(finalCompose()["value"], "See you at 5") << "only the user's typing";
}

TEST_F(DictationE2eTest, ADeadlineTooCloseIsRefusedAndOneAlreadyPastIsNeverAnswered) {
  start(voiceSession());
  const std::string requestId = stoppedRequestId();
  helper->send(performCommand(requestId, "noon", 400));
  const Json close = nextResult();
  EXPECT_EQ(close["outcome"], "failed");
  EXPECT_EQ(close["failure_code"], "perform_expired");

  // Commands run in order: the answer to a later one proves the past one got none.
  helper->send(performCommand("late-1", "noon", -1000));
  helper->send(performCommand("unknown-1", "noon", kAmpleMillis));
  const Json next = nextResult();
  EXPECT_EQ(next["request_id"], "unknown-1");
  EXPECT_EQ(next["outcome"], "no_destination");
  EXPECT_TRUE(finalCompose().is_null()) << "the field was never written";
}

}  // namespace
}  // namespace zorvat
