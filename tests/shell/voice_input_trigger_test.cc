/*
 * Feeds host-managed voice commands to the simulated overlay and compares the events it sends
 * back, along with the state that the coordinator, the dictation panel and the hot keys keep. A
 * first trigger opens a request under a new id, a second one stops that same request, and Escape
 * cancels it. The steps of a test build on each other, because the request id and the field kept
 * at the stop carry over from one command to the next. Reading events() also empties the record,
 * so a test reads it after each step it wants to judge alone.
 */
#include "shell/voice_input_trigger.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "delivery/dictation_insertion_coordinator.h"
#include "overlay/dictation_panel.h"
#include "support/key_routing_fixture.h"
// The dictation panel measures its texts with the process's fonts.
#include "probe/font_library_leaks.h"

namespace zorvat {
namespace {

using testsupport::logEvent;
using C = OverlayCommand;

class VoiceInputTriggerTest : public testsupport::KeyRoutingTest {
 protected:
  // Both shortcuts go to the host, and the events caused by the configuration are read away so
  // that later counts begin at zero.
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
  // An empty text field with the caret, focused in the application.
  void focusEmptyField(Pid pid) {
    SimElement field;
    field.attributes["AXRole"] = std::string("AXTextArea");
    field.attributes["AXValue"] = std::string();
    field.attributes["AXSelectedTextRange"] = AXTextRange{0, 0};
    world().focus(pid, world().addElement(pid, 0, field));
  }
  bool holdsStopTarget(const std::string& requestId) { return process().dictationCoordinator().holdsTarget(requestId); }
};

TEST_F(VoiceInputTriggerTest, HostTriggerStartsThenStopsTheSameRequestThenWaits) {
  // The field is focused only after the start, so the target held later can only come from the
  // stop.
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
  focusEmptyField(601);
  command(C::HostTriggerVoiceInput{});
  seen = events();
  // The stop keeps the field, shows the finalizing signal, then tells the host.
  EXPECT_TRUE(holdsStopTarget(requestId));
  // The category follows the application in front at the time of each trigger: Terminal gave
  // "code" at the start, Safari gives "search" at the stop, under one request id. The whole list
  // is compared, so an extra event would fail too.
  EXPECT_EQ(seen, (std::vector<Json>{
                      Json::object({{"type", "dictation_trigger"},
                                    {"request_id", requestId},
                                    {"action", "stop"},
                                    {"application_category", "search"}}),
                  }));
  DictationPanel& panel = process().dictationPanel();
  EXPECT_TRUE(panel.panel().isVisible());
  EXPECT_EQ(panel.panel().frame().width, 154);
  EXPECT_EQ(panel.state().labelText(), "Polishing");
  EXPECT_EQ(panel.state().labelColor(), DictationPanelColor::label);
  EXPECT_FALSE(panel.state().labelHidden());
  EXPECT_EQ(panel.waveform().mode(), DictationWaveformView::Mode::finalizing);
  EXPECT_TRUE(panel.waveform().sweeping());
  EXPECT_FALSE(panel.panel().isKey());

  // The request is still current while its text is being finalized, so a third trigger neither
  // stops it twice nor opens a new one.
  command(C::HostTriggerVoiceInput{});
  EXPECT_TRUE(events().empty()) << "finalizing";
}

TEST_F(VoiceInputTriggerTest, HostTriggerNeedsBothSwitches) {
  C::Config config = voiceAndActionOn();
  // Each half leaves one switch off: first enabled without host management, then host-managed but
  // disabled. The single check at the end covers both triggers.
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
  front(603, "com.example.tool");
  focusEmptyField(603);
  command(C::HostTriggerVoiceInput{});
  // Kept as Json so that it can stand directly in the expected cancel event.
  const Json requestId = events()[0]["request_id"];
  command(C::HostTriggerVoiceInput{});  // stopped: the field is kept while the host finalizes
  events();
  ASSERT_TRUE(holdsStopTarget(requestId.get<std::string>()));
  // The option tap comes before Escape to give the firstTapUpAtMs check below its meaning: after a
  // cancel no earlier tap may count towards a double tap.
  tapKey(KeyCode::kLeftOption);
  press(KeyCode::kEscape);
  const std::vector<Json> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], Json::object({{"type", "dictation_trigger"},
                                   {"request_id", requestId},
                                   {"action", "cancel"},
                                   {"application_category", "other"}}));
  EXPECT_FALSE(holdsStopTarget(requestId.get<std::string>())) << "the cancel discards the kept field";
  EXPECT_FALSE(process().dictationPanel().panel().isVisible()) << "Polishing goes with the cancel";
  EXPECT_FALSE(process().dictationPanel().waveform().sweeping());
  EXPECT_FALSE(process().voiceInput().currentRequestId());
  EXPECT_FALSE(tap().voiceHotKey().isSessionActive());
  EXPECT_FALSE(tap().actionHotKey().tapState().firstTapUpAtMs());
  EXPECT_TRUE(tap().actionHotKey().enabled());
  EXPECT_TRUE(tap().actionHotKey().hostManagedShortcut());
  // The cancel must reset the sessions but not the settings, so the action trigger is tried again,
  // in an application put on the allow list.
  front(602, "com.tinyspeck.slackmacgap");
  process().allowList().current.insert("com.tinyspeck.slackmacgap");
  command(C::HostTriggerAction{});
  EXPECT_EQ(countOfType(events(), "action_trigger"), 1) << "still honoured after a cancel";
}

TEST_F(VoiceInputTriggerTest, AStopWithoutARequestIdMakesOne) {
  hostManaged();
  // Puts the tap into a voice session without any trigger, so no request id exists when the host's
  // trigger arrives.
  tap().followVoiceSession(true, true);
  command(C::HostTriggerVoiceInput{});
  const std::vector<Json> triggers = eventsOfType("dictation_trigger");
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_TRUE(isUuidText(triggers[0]["request_id"].get<std::string>()));
  // The id that was made must also be remembered, or later events for this request could not carry
  // the same one.
  EXPECT_EQ(process().voiceInput().currentRequestId(), triggers[0]["request_id"].get<std::string>());
}

}  // namespace
}  // namespace zorvat
