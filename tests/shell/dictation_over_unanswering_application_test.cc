// A voice session and its insert through the overlay process, in virtual time, on the messaging
// application of the shipped scene hung_chat.json answering at first and then no longer (each read
// taking 2.5 s, a call waiting up to 20 s): wherever it stops answering, the look in progress
// holds the main thread no longer than its quarter of a second, and the host hears the outcome
// that look's end gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "base/timestamp.h"
#include "support/key_routing_fixture.h"
#include "support/scene_desktop.h"
#include "support/shipped_scene.h"
#include "support/unanswering_application.h"

namespace zorvat {
namespace {

using C = OverlayCommand;

constexpr Pid kMessages = 812;
constexpr std::int64_t kLookMillis = 250;

// Where the application stops answering.
enum class Stops { atTheCapture, atTheChecks, atTheWrite, atTheReadBack };

struct Case {
  const char* name;
  Stops stops;
  bool valueSettable;  // the whole-value route; else the selected-text route
  const char* outcome;
  Json failureCode;
  std::int64_t performHeldMillis;  // the checks' look, and the write's when it runs out
};

class DictationOverUnansweringApplicationTest : public testsupport::KeyRoutingTest,
                                                public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    Json scene = testsupport::shippedScene("hung_chat.json");
    Json& app = scene["applications"][0];
    app.erase("faults");  // answering, until the case says otherwise
    Json& compose = app["windows"][0]["children"][2];
    // The application shows what was written a little later, so the watch's first check does not
    // yet see it and the later ones read again.
    compose["on_value_write"] = {{"delay_ms", 200}};
    compose["on_selected_text_write"] = {{"delay_ms", 200}};
    if (!GetParam().valueSettable) compose["settable"] = {"AXSelectedText", "AXSelectedTextRange", "AXFocused"};
    testsupport::buildSceneText(desktop(), scene.dump());
    KeyRoutingTest::SetUp();
    if (HasFatalFailure()) return;
    C::Config config = voiceAndActionOn();
    config.hostManagedVoiceInputShortcut = true;
    command(config);
    overlay_.events.clear();
  }

  std::int64_t now() { return loop().clock().uptimeMillis(); }
  // Runs a command without letting the loop run; answers how long it held the main thread.
  std::int64_t held(OverlayCommand::Value value) {
    const std::int64_t start = now();
    loop().runAsTask([&] { dispatchHostCommand(process(), OverlayCommand{std::move(value)}); });
    return now() - start;
  }
  C::PerformDictationInsert performCommand(const std::string& requestId) {
    const std::int64_t wall = loop().clock().wallMillis();
    const std::string text = "on my way";
    return C::PerformDictationInsert{{"zorvat-dictation-insert/v1", requestId, text, sha256Hex(text),
                                      static_cast<std::int64_t>(text.size()), formatTimestamp(wall - 1000), wall + 5000,
                                      formatTimestamp(wall + 5000)}};
  }
  void writesTakeTheDelay() {
    world().withModel([](SimDesktopModel& model) {
      SimFault late;
      late.delayMs = 2500;
      model.application(kMessages)->elements.at(0).faults[std::string(SimFaultKey::kWrite)] = SimFaultSequence{{late}};
    });
  }
  std::string composeValue() {
    return world().withModel([](SimDesktopModel& model) {
      for (const auto& [node, element] : model.application(kMessages)->elements) {
        if (element.sceneId == "compose") {
          const std::string* text = element.attributes.at("AXValue").get<std::string>();
          return text != nullptr ? *text : std::string("<not text>");
        }
      }
      return std::string("<no compose>");
    });
  }
};

TEST_P(DictationOverUnansweringApplicationTest, TheLookThatRunsOutEndsWithItsOwnOutcome) {
  const Case& c = GetParam();
  (void)held(C::HostTriggerVoiceInput{});
  const std::vector<Json> started = eventsOfType("dictation_trigger");
  ASSERT_EQ(started.size(), 1u);
  const std::string requestId = started[0]["request_id"];

  if (c.stops == Stops::atTheCapture) testsupport::stopAnswering(desktop(), kMessages);
  EXPECT_LE(held(C::HostTriggerVoiceInput{}), kLookMillis) << "the stop's capture";
  const std::vector<Json> stopped = eventsOfType("dictation_trigger");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]["action"], "stop");

  loop().advance(300);
  if (c.stops == Stops::atTheChecks) testsupport::stopAnswering(desktop(), kMessages);
  if (c.stops == Stops::atTheWrite) writesTakeTheDelay();
  EXPECT_EQ(held(performCommand(requestId)), c.performHeldMillis);
  if (c.stops == Stops::atTheReadBack) testsupport::stopAnswering(desktop(), kMessages);
  // The watch's second check, 25 ms after the write, reads for no longer than the look allows.
  loop().advance(25 + kLookMillis);
  const std::vector<Json> results = eventsOfType("dictation_insert_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["outcome"], c.outcome);
  EXPECT_EQ(results[0]["failure_code"], c.failureCode);
  if (c.stops == Stops::atTheCapture || c.stops == Stops::atTheChecks) {
    EXPECT_EQ(composeValue(), "") << "nothing is written";
  }
}

INSTANTIATE_TEST_SUITE_P(WhereTheApplicationStops, DictationOverUnansweringApplicationTest,
                         ::testing::Values(Case{"capture", Stops::atTheCapture, true, "no_destination", nullptr, 0},
                                           Case{"checks", Stops::atTheChecks, true, "no_destination", nullptr,
                                                kLookMillis},
                                           Case{"value_write", Stops::atTheWrite, true, "uncertain",
                                                "value_fallback_write_unverified", kLookMillis},
                                           Case{"value_read_back", Stops::atTheReadBack, true, "uncertain",
                                                "value_fallback_postcondition_unverified", 0},
                                           Case{"selected_text_write", Stops::atTheWrite, false, "uncertain",
                                                "selected_text_write_unverified", kLookMillis},
                                           Case{"selected_text_read_back", Stops::atTheReadBack, false, "uncertain",
                                                "selected_text_postcondition_unverified", 0}),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
