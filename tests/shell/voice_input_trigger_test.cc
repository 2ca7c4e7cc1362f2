#include "shell/voice_input_trigger.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "key_routing_fixture.h"

namespace zorvat {
namespace {

using testsupport::logEvent;
using C = OverlayCommand;

class VoiceInputTriggerTest : public testsupport::KeyRoutingTest {
 protected:
  void hostManaged() {
    C::Config config = voiceAndActionOn();
    config.hostManagedVoiceInputShortcut = true;
    config.hostManagedActionShortcut = true;
    command(config);
    events();
  }
  void front(Pid pid, const char* bundleId) {
    world().addApplication(pid, std::string(bundleId), bundleId);
    world().activate(pid);
    loop().runUntilIdle();
  }
};

TEST_F(VoiceInputTriggerTest, HostTriggerStartsThenStopsTheSameRequestThenWaits) {
  hostManaged();
  front(600, "com.apple.Terminal");
  command(C::HostTriggerVoiceInput{});
  std::vector<Json> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["action"], "start");
  EXPECT_EQ(seen[0]["application_category"], "code");
  const std::string requestId = seen[0]["request_id"].get<std::string>();
  EXPECT_TRUE(isUuidText(requestId));
  EXPECT_EQ(requestId.find_first_of("abcdef"), std::string::npos) << "upper case, as the platform makes them";

  front(601, "com.apple.Safari");
  command(C::HostTriggerVoiceInput{});
  seen = events();
  // The stop keeps the field, shows the finalizing signal, then tells the host.
  EXPECT_EQ(seen, (std::vector<Json>{
                      logEvent("error", "not built yet: DictationInsertionCoordinator.captureStopTarget"),
                      logEvent("error", "not built yet: DictationPanel.showSignal"),
                      Json::object({{"type", "dictation_trigger"},
                                    {"request_id", requestId},
                                    {"action", "stop"},
                                    {"application_category", "search"}}),
                  }));

  command(C::HostTriggerVoiceInput{});
  EXPECT_TRUE(events().empty()) << "finalizing";
}

TEST_F(VoiceInputTriggerTest, HostTriggerNeedsBothSwitches) {
  C::Config config = voiceAndActionOn();
  command(config);  // on, not host-managed
  command(C::HostTriggerVoiceInput{});
  config.voiceInputEnabled = false;
  config.hostManagedVoiceInputShortcut = true;
  command(config);
  command(C::HostTriggerVoiceInput{});
  EXPECT_TRUE(eventsOfType("dictation_trigger").empty());
}

TEST_F(VoiceInputTriggerTest, CancelForgetsTheRequestAndKeepsTheOtherHotkeysConfigured) {
  hostManaged();
  command(C::HostTriggerVoiceInput{});
  const Json requestId = events()[0]["request_id"];
  tapKey(KeyCode::kLeftOption);
  press(KeyCode::kEscape);
  const std::vector<Json> seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], logEvent("error", "not built yet: DictationInsertionCoordinator.discard"));
  EXPECT_EQ(seen[1], Json::object({{"type", "dictation_trigger"},
                                   {"request_id", requestId},
                                   {"action", "cancel"},
                                   {"application_category", "other"}}));
  EXPECT_FALSE(tap().currentVoiceRequestId);
  EXPECT_FALSE(tap().actionHotKey.tapState().firstTapUpAtMs());
  EXPECT_TRUE(tap().actionHotKey.enabled());
  EXPECT_TRUE(tap().actionHotKey.hostManagedShortcut());
  command(C::HostTriggerAction{});
  EXPECT_EQ(notBuiltCount(events(), "EventTap.handleActionTrigger"), 1) << "still honoured after a cancel";
}

TEST_F(VoiceInputTriggerTest, AStopWithoutARequestIdMakesOne) {
  hostManaged();
  tap().voiceHotKey.isSessionActive = true;
  tap().voiceHotKey.isRecording = true;
  command(C::HostTriggerVoiceInput{});
  const std::vector<Json> triggers = eventsOfType("dictation_trigger");
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_TRUE(isUuidText(triggers[0]["request_id"].get<std::string>()));
  EXPECT_EQ(tap().currentVoiceRequestId, triggers[0]["request_id"].get<std::string>());
}

}  // namespace
}  // namespace zorvat
