// The dictation panel through the executable, on a desktop of two screens with the pointer on the
// second (tools/scenes/dictation_second_screen.json): the voice start, the host's recording levels,
// the user's stop and the dictation insert's result, read from the desktop's trace, its final
// state and the panel's snapshots. The scene's user acts only after host commands, and the test
// waits on what the helper traced, so nothing depends on how fast the machine is.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "support/dictation_insert_command.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::SceneHelper;

constexpr const char* kPanel = "dictation";
constexpr int kMessages = 812;
// The second screen's visible frame is [1440, 40, 1920, 1040]: the panel's bottom edge stands 32
// points above it, centred on x = 2400.
constexpr double kBottom = 72;
constexpr double kCentreX = 2400;

std::string textAt(const Json& object, const char* key) {
  const std::string* text = stringValue(findKey(object, key));
  return text != nullptr ? *text : std::string();
}

bool isPanelLine(const Json& line, const char* event) {
  return textAt(line, "event") == event && textAt(line, "panel") == kPanel;
}

class DictationPanelE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zorvat-dictation-snapshots-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    snapshots_ = folder;
    helper = std::make_unique<SceneHelper>(
        testsupport::shippedScene("dictation_second_screen.json"),
        std::map<std::string, std::string>{{"ZORVAT_SIMULATED_DESKTOP_SNAPSHOTS", snapshots_.string()}});
    helper->untilType("permission_status");
    helper->send(
        Json{{"type", "config"}, {"allowlist", Json::array()}, {"enabled", true}, {"voice_input_enabled", true}});
  }
  void TearDown() override {
    helper.reset();
    std::error_code ignored;
    std::filesystem::remove_all(snapshots_, ignored);
  }

  // The request id of the next voice trigger, which must be `action`.
  std::string nextTrigger(const char* action) {
    const std::vector<Json> seen = helper->untilType("dictation_trigger");
    EXPECT_EQ(seen.back()["action"], action);
    return seen.back().is_null() ? std::string() : seen.back()["request_id"].get<std::string>();
  }
  void dictationState(const std::string& requestId, Json fields) {
    fields["type"] = "dictation_state";
    fields["request_id"] = requestId;
    helper->send(fields);
  }
  // Waits (bounded generously, so load cannot fail it) until the condition holds.
  template <class Condition>
  void waitFor(Condition condition, const char* what) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (condition()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the helper never showed " << what;
  }
  // The trace up to its first line that satisfies the predicate, once it has one.
  template <class Predicate>
  std::vector<Json> traceUntil(Predicate predicate, const char* what) {
    std::vector<Json> lines;
    waitFor(
        [&] {
          lines = helper->trace();
          for (std::size_t i = 0; i < lines.size(); ++i) {
            if (predicate(lines[i])) {
              lines.resize(i + 1);
              return true;
            }
          }
          return false;
        },
        what);
    return lines;
  }
  // The panel's snapshots so far, oldest first.
  std::vector<std::string> snapshotFiles() {
    std::vector<std::string> files;
    for (const Json& line : helper->trace()) {
      if (isPanelLine(line, "panel_snapshot")) files.push_back(textAt(line, "file"));
    }
    return files;
  }
  // Waits until the panel has been drawn `count` times in all, and answers the digest of the last
  // picture.
  std::string snapshotNumber(std::size_t count) {
    std::vector<std::string> files;
    waitFor([&] { return (files = snapshotFiles()).size() >= count; }, "another picture of the panel");
    if (files.size() < count) return {};
    std::ifstream in(snapshots_ / files[count - 1], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return sha256Hex(bytes.str());
  }
  // Ends the helper as a closed input does, without hiding anything, and answers the final state.
  Json endWithoutHiding() {
    helper->process().closeStdin();
    while (helper->process().readLine()) {
    }
    EXPECT_EQ(helper->process().waitForExit(), 0);
    for (const Json& line : helper->trace()) {
      if (textAt(line, "event") == "final_state") return line;
    }
    ADD_FAILURE() << "no final state";
    return Json::object();
  }
  static Json panelIn(const Json& finalState) {
    for (const Json& panel : finalState["panels"]) {
      if (panel["panel"] == kPanel) return panel;
    }
    return Json::object();
  }
  static Json composeIn(const Json& finalState) {
    for (const Json& app : finalState["applications"]) {
      if (app["pid"] != kMessages) continue;
      for (const Json& element : app["changed_elements"]) {
        if (textAt(element, "id") == "compose") return element;
      }
    }
    return Json::object();
  }
  // The texts the panel's accessibility shows.
  static std::vector<std::string> texts(const Json& panel) {
    std::vector<std::string> found;
    for (const Json& element : panel["accessibility"]) {
      if (element.contains("text")) found.push_back(element["text"].get<std::string>());
    }
    return found;
  }
  // The recording and the stop every test starts with; answers the session's request id.
  std::string recordThenStop() {
    const std::string requestId = nextTrigger("start");
    dictationState(requestId, {{"state", "recording"}, {"audio_level", 0.1}});
    quiet_ = snapshotNumber(1);
    dictationState(requestId, {{"state", "recording"}, {"audio_level", 0.9}});
    loud_ = snapshotNumber(2);
    dictationState(requestId, {{"state", "recording"}, {"audio_level", 0.9}});
    loudAgain_ = snapshotNumber(3);
    EXPECT_EQ(nextTrigger("stop"), requestId);
    return requestId;
  }

  std::unique_ptr<SceneHelper> helper;
  std::string quiet_, loud_, loudAgain_;

 private:
  std::filesystem::path snapshots_;
};

TEST_F(DictationPanelE2eTest, LevelsMoveTheBarsAndTheStopShowsPolishingOnThePointersScreen) {
  recordThenStop();
  // Each level is drawn again: only the bars tell the pictures apart, the same level draws the same.
  EXPECT_FALSE(quiet_.empty());
  EXPECT_NE(quiet_, loud_);
  EXPECT_EQ(loud_, loudAgain_);

  // The first level placed the panel on the pointer's screen; the stop widened it from there to
  // 154, with the ease-out animation, then placed it again; the sweep draws it again and again.
  const std::vector<Json> lines = traceUntil(
      [](const Json& line) { return isPanelLine(line, "panel_frame") && line["frame"][2] == 154; }, "the stop's width");
  ASSERT_FALSE(lines.empty());
  const auto placed =
      std::find_if(lines.begin(), lines.end(), [](const Json& line) { return isPanelLine(line, "panel_frame"); });
  EXPECT_EQ((*placed)["frame"], Json::array({kCentreX - 66, kBottom, 132, 46}));
  EXPECT_EQ(lines.back()["frame"], Json::array({kCentreX - 66, kBottom, 154, 46}));
  EXPECT_EQ(lines.back()["animation"], (Json{{"duration_s", 0.16}, {"curve", "ease_out"}}));
  const std::size_t drawn = snapshotFiles().size();
  EXPECT_FALSE(snapshotNumber(drawn + 2).empty()) << "the sweep keeps drawing";

  const Json final = endWithoutHiding();
  const Json panel = panelIn(final);
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(panel["frame"], Json::array({kCentreX - 77, kBottom, 154, 46}));
  EXPECT_EQ(texts(panel), std::vector<std::string>{"Polishing"});
  EXPECT_EQ(composeIn(final)["value"], "See you at ok ") << "the typing went to the front application";
}

TEST_F(DictationPanelE2eTest, TheInsertsResultShowsItsFaceAndTextAndNothingTakesTheKeyboard) {
  const std::string requestId = recordThenStop();
  helper->send(testsupport::performDictationInsertCommand(requestId, "noon", 60'000));
  const std::vector<Json> seen = helper->untilType("dictation_insert_result");
  ASSERT_EQ(seen.back()["outcome"], "inserted");
  dictationState(requestId, {{"state", "terminal"}, {"outcome", "inserted"}});
  // The scene moves the pointer 500 ms after that state: the result's fade, due 120 ms after it on
  // the same loop, has run by then.
  traceUntil(
      [](const Json& line) { return textAt(line, "event") == "step_run" && textAt(line, "action") == "move_pointer"; },
      "the pointer's move");

  const Json final = endWithoutHiding();
  const Json panel = panelIn(final);
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(panel["frame"], Json::array({kCentreX - 66, kBottom, 132, 46}));
  EXPECT_EQ(texts(panel), std::vector<std::string>{"\u2713  Inserted"});
  EXPECT_EQ(panel["key"], false);
  EXPECT_EQ(panel["ignores_mouse"], true);
  EXPECT_EQ(composeIn(final)["value"], "See you at ok noon");

  for (const Json& line : helper->trace()) {
    EXPECT_FALSE(textAt(line, "event") == "panel_key") << "no panel took the keyboard: " << line.dump();
    if (textAt(line, "event") == "key_delivered") {
      EXPECT_EQ(line["to"], "application") << line.dump();
    }
  }
}

}  // namespace
}  // namespace zorvat
