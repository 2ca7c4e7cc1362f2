/*
 * Sends decoded host commands to an overlay process on a simulated desktop and checks what each
 * one changes. Most tests use the fixture's command(), then read the state of the tap, panels,
 * dock and voice session, or the JSON events written since the last read. Much of the checking is
 * about request ids: a message for a request that a window does not serve must leave it alone.
 * Configuration commands replace all earlier settings, so a setting that is absent goes back to
 * its default or to off. The last test builds its own process to see the order in which the
 * desktop hears about commands.
 */
#include "shell/host_command_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/dictation_insertion_coordinator.h"
#include "overlay/dictation_panel.h"
#include "overlay/overlay_panel.h"
#include "platform/executable_folder.h"
#include "platform/linux/posix_file_system.h"
#include "platform/port_wrappers.h"
#include "shell/voice_input_trigger.h"
#include "support/key_routing_fixture.h"
// The dock measures its card's text with Pango when the host shows it.
#include "probe/font_library_leaks.h"
#include "windows/screen_action_dock_panel.h"
#include "wire/command_decoder.h"

namespace zorvat {
namespace {

using testsupport::logEvent;
using C = OverlayCommand;

// The extra log line appears when this is exactly "1"; "true" does not count.
constexpr const char* kScreenObservationVariable = "ZORVAT_FP10_OPERATIONAL_E2E";

class DispatcherTest : public testsupport::KeyRoutingTest {
 protected:
  DispatcherTest() = default;
  // For tests that need environment variables, which have to be there when the process is built.
  explicit DispatcherTest(Environment environment) : KeyRoutingTest(std::move(environment)) {}
};

TEST(FlowErrorToOverlayCodeTest, ExactCodesInOrderElseInternal) {
  // Matching is exact: another letter case or a trailing space gives "internal". So does
  // "tier_exceeded", which is a result of this mapping and not one of its inputs.
  const std::pair<const char*, const char*> cases[] = {
      {"consent_required", "tier_exceeded"},
      {"timeout", "network"},
      {"network", "network"},
      {"no_proposal", "network"},
      {"Network", "internal"},
      {"network ", "internal"},
      {"", "internal"},
      {"tier_exceeded", "internal"},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(flowErrorToOverlayCode(code), expected) << code;
}

// Three ways to be unsupported: a key that names no hotkey, a code prefix without a number and an
// unknown name. Each feature warns for itself and gets its own default, in the order cursor,
// action, voice.
TEST_F(DispatcherTest, ConfigWarnsOfEachUnsupportedHotkeyAndFallsBackToTheDefaults) {
  C::Config config;
  config.enabled = true;
  config.hotkey = "capsLock";
  config.actionHotkey = "key:mac-";
  config.actionEnabled = true;
  config.voiceInputHotkey = "rightFn";
  config.voiceInputEnabled = true;
  command(config);
  EXPECT_EQ(events(), (std::vector<Json>{
                          logEvent("warn", "Unsupported hotkey 'capsLock'; using rightOption"),
                          logEvent("warn", "Unsupported action hotkey 'key:mac-'; using leftOption"),
                          logEvent("warn", "Unsupported Voice Input hotkey; using rightCommand"),
                      }));
  EXPECT_EQ(tap().cursorHotKey().current(), OverlayHotkey::rightOption);
  EXPECT_EQ(tap().actionHotKey().current(), OverlayHotkey::leftOption);
  EXPECT_EQ(tap().voiceHotKey().current(), OverlayHotkey::rightCommand);

  // Absent hotkeys return to the defaults silently; absent switches turn their features off.
  tap().updateCursorHotkey("leftShift", false);
  command(C::Config{});
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(tap().cursorHotKey().current(), OverlayHotkey::rightOption);
  EXPECT_FALSE(tap().actionHotKey().enabled());
  EXPECT_FALSE(tap().voiceHotKey().enabled());
}

TEST_F(DispatcherTest, ConfigRestatesTheListAndTheSwitches) {
  C::Config config;
  // The duplicate collapses in the set, while the entry with a leading space stays as written and
  // counts as another id.
  config.allowlist = {"com.example.a", "com.example.a", " com.example.b"};
  config.enabled = true;
  // This one key drives both visualDraft and workspaceObservation. The visual observation switch
  // has its own key, set to false here to show that it does not follow.
  config.screenObservationEnabled = true;
  config.screenVisualObservationEnabled = false;
  command(config);
  EXPECT_EQ(process().allowList().current, (std::set<std::string, std::less<>>{"com.example.a", " com.example.b"}));
  EXPECT_TRUE(process().allowList().isEnabled);
  EXPECT_TRUE(process().captureSwitches().visualDraft);
  EXPECT_TRUE(process().captureSwitches().workspaceObservation);
  EXPECT_FALSE(process().captureSwitches().workspaceVisualObservation);

  // An empty configuration is a full statement and not a patch: the list empties and the switches
  // go off.
  command(C::Config{});
  EXPECT_TRUE(process().allowList().current.empty());
  EXPECT_FALSE(process().allowList().isEnabled);
  EXPECT_FALSE(process().captureSwitches().visualDraft) << "one key switches both";
  EXPECT_FALSE(process().captureSwitches().workspaceObservation);
}

class DispatcherTestGateTest : public DispatcherTest {
 protected:
  DispatcherTestGateTest() : DispatcherTest(Environment{{kScreenObservationVariable, "1"}}) {}
};

// The line is written for every configuration, also for one that leaves the key out, which counts
// as false. It comes before the hotkey warning.
TEST_F(DispatcherTestGateTest, EveryConfigLogsTheScreenObservationSwitchBeforeAnyWarning) {
  C::Config config;
  config.screenObservationEnabled = true;
  config.hotkey = "nope";
  command(config);
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("info", "fp10_screen_observation_config=true"),
                                         logEvent("warn", "Unsupported hotkey 'nope'; using rightOption")}));
  command(C::Config{});
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("info", "fp10_screen_observation_config=false")}));
}

TEST_F(DispatcherTest, NoTestGateLineWithoutTheExactSwitch) {
  // A second process, because the fixture's own has no such variable. The command is dispatched by
  // hand, since command() speaks to the fixture's process.
  testsupport::OverlayProcessFixture other(Environment{{kScreenObservationVariable, "true"}});
  dispatchHostCommand(other.process, OverlayCommand{C::Config{}});
  EXPECT_TRUE(other.events.take().empty());
}

TEST_F(DispatcherTest, HotkeyCaptureIsReplacedAndCancelledOnlyByAnExactMatch) {
  command(C::CaptureHotkey{"tavro_cursor", "a"});
  // Replaces the first capture without an answer to it; just the latest one is pending.
  command(C::CaptureHotkey{"tavro_action", "b"});
  EXPECT_EQ(tap().hotkeyCapture(), (HotkeyCapture{"tavro_action", "b"}));
  // First the right feature with the old id, then the right id with the old feature. Matching one
  // half is not enough, so a late cancel cannot end a newer capture.
  command(C::CancelHotkeyCapture{"tavro_action", "a"});
  command(C::CancelHotkeyCapture{"tavro_cursor", "b"});
  EXPECT_EQ(tap().hotkeyCapture(), (HotkeyCapture{"tavro_action", "b"}));

  // After a matching cancel the user's keys go to the recognisers again, not to the host.
  command(C::CancelHotkeyCapture{"tavro_action", "b"});
  EXPECT_FALSE(tap().hotkeyCapture());
  tapKey(KeyCode::kRightOption);
  EXPECT_TRUE(tap().cursorHotKey().tapState().firstTapUpAtMs());
  EXPECT_TRUE(events().empty());
}

// The press answers the first capture and opens the window in which keys are dropped. A second
// capture must not inherit that window, or its own answer could be lost.
TEST_F(DispatcherTest, ANewCaptureClearsTheSuppressionWindowOfTheLastAnswer) {
  command(C::CaptureHotkey{"tavro_cursor", "a"});
  press(KeyCode::kRightOption);
  ASSERT_EQ(eventsOfType("hotkey_captured").size(), 1u);
  ASSERT_GT(tap().suppressHotkeyRecognitionUntilMs(), 0);
  tapKey(KeyCode::kLeftOption);
  command(C::CaptureHotkey{"tavro_action", "b"});
  EXPECT_EQ(tap().suppressHotkeyRecognitionUntilMs(), 0);
  // No half tap is left behind, so the key used inside the window cannot pair with a later tap and
  // trigger the action.
  EXPECT_FALSE(tap().actionHotKey().tapState().firstTapUpAtMs());
}

// Runs through the four states. "terminal" is the one to notice: the session is over, but the
// request id, the panel and the kept target remain until "hidden".
TEST_F(DispatcherTest, DictationStateSetsTheSessionFlagsAndTheRequestId) {
  struct Case {
    const char* state;
    bool active;
    bool recording;
    bool keepsId;  // and the dictation panel stays on screen
  } cases[] = {
      {"recording", true, true, true},
      {"finalizing", true, false, true},
      {"terminal", false, false, true},
      {"hidden", false, false, false},
  };
  // A focused empty field for the voice stop to keep.
  world().addApplication(700, std::string("com.example.notes"), "Notes");
  world().activate(700);
  SimElement field;
  field.attributes["AXRole"] = std::string("AXTextArea");
  field.attributes["AXValue"] = std::string();
  field.attributes["AXSelectedTextRange"] = AXTextRange{0, 0};
  world().focus(700, world().addElement(700, 0, field));
  for (const Case& c : cases) {
    // Renewed for every case, because "hidden" discards it and the others must be seen to keep it.
    process().dictationCoordinator().captureStopTarget("voice-1");
    ASSERT_TRUE(process().dictationCoordinator().holdsTarget("voice-1")) << c.state;
    // Sets both flags to the opposite of what the case expects. "finalizing", for instance, starts
    // as inactive and recording and must end active and not recording, so a command that changed
    // nothing would fail.
    tap().followVoiceSession(!c.active, !c.recording);
    command(C::DictationState{"voice-1", c.state, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(tap().voiceHotKey().isSessionActive(), c.active) << c.state;
    EXPECT_EQ(tap().voiceHotKey().isRecording(), c.recording) << c.state;
    EXPECT_EQ(process().voiceInput().currentRequestId().has_value(), c.keepsId) << c.state;
    EXPECT_EQ(process().dictationPanel().panel().isVisible(), c.keepsId) << c.state;
    events();
    // Only a hidden state discards what was kept for the request.
    EXPECT_EQ(process().dictationCoordinator().holdsTarget("voice-1"), c.keepsId) << c.state;
  }
}

TEST_F(DispatcherTest, AConfigWithoutVoiceInputHidesTheDictationPanel) {
  command(voiceAndActionOn());
  command(C::DictationState{"voice-1", "recording", std::nullopt, std::nullopt, std::nullopt, 0.4});
  Panel& panel = process().dictationPanel().panel();
  ASSERT_TRUE(panel.isVisible());
  command(voiceAndActionOn());
  EXPECT_TRUE(panel.isVisible()) << "voice input still on";
  C::Config off = voiceAndActionOn();
  // Leaves the switch out instead of setting it to false; absent must work as off here too.
  off.voiceInputEnabled.reset();
  command(off);
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(DispatcherTest, HidePanelClosesOnlyTheRequestTheOverlayServes) {
  // A reference, so each check below reads the overlay's present state.
  const OverlayPanel& overlay = process().overlayPanel();
  const PanelState thinking{PanelState::Thinking{"r1"}};
  command(C::ShowPanel{"r1", Point{10, 20}, false});
  ASSERT_EQ(overlay.state(), thinking);
  // A hide without an id is not a hide for whatever is open: it leaves r1 on screen, just as one
  // for r2 does.
  for (const std::optional<std::string>& other : {std::optional<std::string>(), std::optional<std::string>("r2")}) {
    command(C::HidePanel{other});
    EXPECT_EQ(overlay.state(), thinking) << other.value_or("(no id)");
  }
  command(C::HidePanel{"r1"});
  EXPECT_EQ(overlay.state(), PanelState{});
}

// Follows one request from nothing open, through thinking and candidates, to an error. At each
// stage a message for the wrong request arrives first and must change nothing.
TEST_F(DispatcherTest, TheOverlayKeepsOnlyMessagesForTheRequestItServes) {
  const OverlayPanel& overlay = process().overlayPanel();
  command(C::DraftDone{"r1", {"late"}, std::nullopt});
  EXPECT_EQ(overlay.state(), PanelState{}) << "no request open";
  command(C::ShowPanel{"r1", Point{10, 20}, false});
  command(C::DraftDone{"r2", {"stale"}, std::nullopt});
  EXPECT_EQ(overlay.state(), (PanelState{PanelState::Thinking{"r1"}}));
  command(C::DraftDone{"r1", {"a", "b"}, std::nullopt});
  EXPECT_EQ(overlay.state(), (PanelState{PanelState::Candidates{"r1", {"a", "b"}}}));
  command(C::DraftError{"r2", "network", "stale"});
  EXPECT_EQ(overlay.state(), (PanelState{PanelState::Candidates{"r1", {"a", "b"}}}));
  // The state returns to the empty one on an error. The text for the user is kept in the view
  // state, which the test of error texts below reads.
  command(C::DraftError{"r1", "network", "gone"});
  EXPECT_EQ(overlay.state(), PanelState{});
}

TEST_F(DispatcherTest, EveryTaskWindowCommandClosesTheOverlayWhateverItServes) {
  // HideFlow names a flow that was not opened, and none of these carries the id r1. The overlay
  // closes all the same.
  const std::vector<OverlayCommand::Value> closing = {
      C::ShowScreenTaskDock{"task-1", 0, "proposed", "Window", "Notes", std::nullopt, {}}, C::ShowFlow{},
      C::ShowFinalPastePreview{}, C::HideFlow{"other"}, C::Shutdown{}};
  for (const OverlayCommand::Value& value : closing) {
    // Opened again for each command, since the one before has closed it.
    command(C::ShowPanel{"r1", Point{10, 20}, false});
    command(value);
    EXPECT_EQ(process().overlayPanel().state(), PanelState{}) << JSONRPC::commandType(OverlayCommand{value});
  }
}

// A hide with no dock open does nothing, and one for another task leaves the dock with task-1.
TEST_F(DispatcherTest, HideScreenTaskDockOnlyForTheDocksRequest) {
  const ScreenActionDockPanel& dock = process().dock();
  command(C::HideScreenTaskDock{"task-1"});
  command(C::ShowScreenTaskDock{"task-1", 0, "proposed", "Window", "Notes", std::nullopt, {}});
  command(C::HideScreenTaskDock{"task-2"});
  EXPECT_EQ(dock.currentRequestId(), "task-1");
  command(C::HideScreenTaskDock{"task-1"});
  EXPECT_FALSE(dock.currentRequestId());
}

// A newer request cannot take the dock over. It has to be hidden for task-1 before task-2 can be
// shown.
TEST_F(DispatcherTest, TheDockFollowsOneRequestUntilItIsTornDown) {
  const ScreenActionDockPanel& dock = process().dock();
  command(C::ShowScreenTaskDock{"task-1", 0, "understanding", "Window", "Notes", std::nullopt, {}});
  command(C::ShowScreenTaskDock{"task-2", 0, "proposed", "Window", "Notes", std::nullopt, {}});
  EXPECT_EQ(dock.currentRequestId(), "task-1") << "an update for another request is ignored";
  command(C::HideScreenTaskDock{"task-1"});
  command(C::ShowScreenTaskDock{"task-2", 0, "proposed", "Window", "Notes", std::nullopt, {}});
  EXPECT_EQ(dock.currentRequestId(), "task-2");
}

TEST_F(DispatcherTest, ErrorsAreLoggedAndTheOverlayShowsTheTextOfTheirCode) {
  // The view state holds what is drawn, including an error text that state() no longer shows.
  const OverlayState& face = process().overlayPanel().viewState();
  command(C::ShowPanel{"r1", Point{10, 20}, false});
  events();
  // The host's message "slow down" appears in neither place: the log gets the code, and the
  // overlay a fixed sentence chosen by that code.
  command(C::DraftError{"r1", "rate_limited", "slow down"});
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "draft_error rate_limited")}));
  EXPECT_EQ(face.kind(), OverlayState::Kind::error("Could not generate a reply"));
  command(C::ShowPanel{"r2", Point{10, 20}, false});
  events();
  // The consent code reaches the overlay as its tier code.
  command(C::FlowError{"r2", "consent_required", "ask"});
  // The log keeps the code as the host sent it; the translation to the tier code applies to the
  // overlay alone.
  EXPECT_EQ(events(), (std::vector<Json>{logEvent("warn", "flow_error consent_required")}));
  EXPECT_EQ(face.kind(), OverlayState::Kind::error("Daily Tavro Cursor limit reached"));
}

// No configuration was sent and no request is open, so the triggers find their features off and
// the rest have nothing to update or hide.
TEST_F(DispatcherTest, CommandsWithNothingToShowStaySilent) {
  command(C::DraftDelta{"r1", 0, "Hel"});
  command(C::HostTriggerCursor{});
  command(C::HostTriggerAction{});
  command(C::HostTriggerVoiceInput{});
  command(C::HideFlow{"any"});
  EXPECT_TRUE(events().empty());
}

// A refused capture still gets an answer, so the host is not left waiting. The local OCR capture
// answers with its own type and grant id; the three recaptures share a type and are told apart by
// challenge id.
TEST_F(DispatcherTest, CapturesAreRefusedAsDisabledBeforeTheSwitchesAreOn) {
  ActiveWindowLocalOcrCommand ocr;
  ocr.requestId = "task-9";
  ocr.grantId = "grant-9";
  command(C::CaptureScreenTaskLocalOcr{ocr});
  command(C::RecaptureScreenTask{"task-9", "ch-1", "com.example.app", "w-1"});
  command(C::RecaptureScreenTaskLocalOcr{"task-9", "ch-2", "com.example.app", "w-1"});
  command(C::RecaptureScreenTaskVisual{"task-9", "ch-3", "com.example.app", "w-1"});
  const std::vector<Json> seen = events();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["type"], "screen_task_local_ocr_captured");
  EXPECT_EQ(seen[0]["grant_id"], "grant-9");
  EXPECT_EQ(seen[0]["failure_code"], "disabled");
  // The index doubles as the number in the challenge id: answer 1 belongs to ch-1, and so on,
  // which also checks that the order is kept.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(seen[i]["type"], "screen_task_recaptured");
    EXPECT_EQ(seen[i]["challenge_id"], "ch-" + std::to_string(i));
    EXPECT_EQ(seen[i]["failure_code"], "disabled");
    // No capture took place, so there is no time at which an indicator was shown.
    EXPECT_FALSE(seen[i].contains("screen_capture_indicator_shown_at"));
  }

  // Each recapture follows its own switch.
  C::Config config;
  // The visual switch is left out, so the visual recapture is still refused while the plain one
  // gets past its switch.
  config.screenObservationEnabled = true;
  command(config);
  command(C::RecaptureScreenTaskVisual{"task-9", "ch-4", "com.example.app", "w-1"});
  command(C::RecaptureScreenTask{"task-9", "ch-5", "com.example.app", "w-1"});
  const std::vector<Json> after = events();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["failure_code"], "disabled");
  // The plain recapture is on: with no application in front it answers so.
  EXPECT_EQ(after[1]["challenge_id"], "ch-5");
  EXPECT_EQ(after[1]["failure_code"], "app_changed");
}

// Opens everything that shutdown has to close: a voice session with half a further tap, the
// overlay, the dock and the dictation panel.
TEST_F(DispatcherTest, ShutdownClosesEverythingThenTerminates) {
  command(voiceAndActionOn());
  doubleTap(KeyCode::kRightCommand);
  tapKey(KeyCode::kRightCommand);
  command(C::ShowPanel{"r1", Point{10, 20}, false});
  command(C::ShowScreenTaskDock{"task-1", 0, "proposed", "Window", "Notes", std::nullopt, {}});
  command(C::DictationState{"voice-1", "recording", std::nullopt, std::nullopt, std::nullopt, 0.4});
  events();
  ASSERT_TRUE(process().dictationPanel().panel().isVisible());

  bool closedFirst = false;
  // Shutdown calls this at its end, so the state is looked at from inside the call. Checking after
  // the command returned would not show that closing came before terminating.
  process().setTerminator([&] {
    closedFirst = process().overlayPanel().state() == PanelState{} && !process().dock().currentRequestId() &&
                  !process().dictationPanel().panel().isVisible() && !tap().voiceHotKey().isSessionActive() &&
                  !tap().voiceHotKey().isRecording() && !tap().voiceHotKey().tapState().firstTapUpAtMs();
  });
  command(C::Shutdown{});
  EXPECT_TRUE(closedFirst);
  EXPECT_TRUE(events().empty()) << "nothing was visible, so nothing reports a dismissal";
}

// The scripted desktop hears each command's wire type before the command runs.
class RecordingSession : public DesktopSessionPort {
 public:
  // Stores a copy as a string, because the view need not outlive the call.
  void noteHostCommand(std::string_view type) override { types.emplace_back(type); }
  void noteDroppedHostLine(std::optional<std::string_view>) override {}
  void noteHelperWarning(std::string_view) override {}
  void endSession() override {}
  std::vector<std::string> types;
};

TEST(DispatcherSessionTest, TheDesktopHearsEachCommandTypeFirst) {
  SimDesktop desktop;
  RecordingSession session;
  PlatformPorts ports = desktop.ports();
  // The desktop's own ports with one exchanged: the session that hears about commands. Designated
  // initialisers must keep the order in which the fields are declared.
  PlatformPorts recorded{
      .loop = ports.loop,
      .clock = ports.clock,
      .permissions = ports.permissions,
      .workspaceApps = ports.workspaceApps,
      .accessibility = ports.accessibility,
      .eventTap = ports.eventTap,
      .screens = ports.screens,
      .secureInput = ports.secureInput,
      .workers = ports.workers,
      .desktopSession = session,
      .pasteboard = ports.pasteboard,
      .keyEventsOut = ports.keyEventsOut,
      .random = ports.random,
      .windowList = ports.windowList,
      .screenCapture = ports.screenCapture,
      .sleeper = ports.sleeper,
      .textRecognizer = ports.textRecognizer,
      .panelHost = ports.panelHost,
      .displayPreferences = ports.displayPreferences,
      .sound = ports.sound,
  };
  testsupport::CapturedEvents events(desktop.loop.clock());
  // Declared after the desktop, the session and the events, so it is destroyed before the things
  // it uses.
  OverlayProcess process(recorded, {posixFileSystem(), {}, executableFolder()}, {}, events.sink());
  process.setTerminator([&] { session.types.emplace_back("(terminated)"); });
  // Each value is a copy, which may therefore be moved into the command.
  for (OverlayCommand::Value value :
       std::vector<OverlayCommand::Value>{C::RecaptureScreenTaskLocalOcr{}, C::Config{}, C::Shutdown{}}) {
    dispatchHostCommand(process, OverlayCommand{std::move(value)});
  }
  // The names are those used on the wire, not those of the structs: the local OCR recapture is
  // heard as "recapture_screen_task". "shutdown" stands before the termination mark, so the
  // desktop is told before the command takes effect.
  EXPECT_EQ(session.types, (std::vector<std::string>{"recapture_screen_task", "config", "shutdown", "(terminated)"}));
}

}  // namespace
}  // namespace zorvat
