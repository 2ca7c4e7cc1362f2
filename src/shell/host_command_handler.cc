#include "shell/host_command_handler.h"

#include <set>

#include "base/environment.h"
#include "delivery/dictation_insertion_coordinator.h"
#include "overlay/cursor_burst_panel.h"
#include "overlay/dictation_panel.h"
#include "overlay/overlay_panel.h"
#include "shell/event_tap.h"
#include "shell/overlay_process.h"
#include "shell/screen_task_capture.h"
#include "shell/tavro_action_trigger.h"
#include "shell/tavro_cursor_trigger.h"
#include "shell/voice_input_trigger.h"
#include "windows/flow_window_panel.h"
#include "windows/progress_hud_panel.h"
#include "windows/screen_action_dock_panel.h"
#include "wire/command_decoder.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

using C = OverlayCommand;

constexpr std::string_view kHostHide = "host_hide";
constexpr std::string_view kHostDeactivate = "host_deactivate";
constexpr std::string_view kShutdownReason = "shutdown";
constexpr std::string_view kScreenObservationE2eVariable = "ZORVAT_FP10_OPERATIONAL_E2E";

void log(OverlayProcess& process, LogLevel level, std::string message) {
  process.events().emit(OverlayEvent::Log{level, std::move(message)});
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Each window's commands in one handler; the dispatcher combines them, and a command case that no
// handler takes does not compile.

struct OverlayPanelCommands {
  OverlayProcess& process;
  OverlayPanel& overlay() const { return process.overlayPanel(); }

  void operator()(const C::ShowPanel& c) const { overlay().showThinking(c.anchor, c.requestId, false); }
  // Streamed deltas are not shown; the candidates arrive whole with draft_done.
  void operator()(const C::DraftDelta&) const {}
  void operator()(const C::DraftDone& c) const {
    overlay().showCandidates(c.requestId, c.candidates, c.review ? &*c.review : nullptr);
  }
  void operator()(const C::DraftReviewCommit& c) const {
    overlay().commitReview(c.requestId, c.cycleId, c.candidateId, c.finalText, c.pasteToken);
  }
  void operator()(const C::DraftError& c) const {
    log(process, LogLevel::warn, "draft_error " + c.errorCode);
    overlay().draftErrored(c.requestId, c.errorCode, c.message);
  }
  // A task's error reaches the overlay that may still show its bubble.
  void operator()(const C::FlowError& c) const {
    log(process, LogLevel::warn, "flow_error " + c.code);
    overlay().draftErrored(c.requestId, flowErrorToOverlayCode(c.code), c.message);
  }
  void operator()(const C::HidePanel& c) const { overlay().hideIfServing(c.requestId); }
  void operator()(const C::SynthesizeCursorSelection&) const { overlay().synthesizeSelectFirstCandidate(); }
};

// The dock takes the screen over from the overlay and the flow window, but only with an update it
// takes: one it ignores (another task's) leaves every other panel as the user has it.
struct DockCommands {
  OverlayProcess& process;

  void operator()(const C::ShowScreenTaskDock& c) const {
    if (!process.dock().takesUpdate(c.requestId, c.phase)) return;
    process.overlayPanel().dismiss(std::string(kHostHide));
    process.flowWindow().hide(std::string(kHostDeactivate));
    process.dock().update(c.requestId, c.screenId, c.phase, c.scopeLabel, c.appLabel, c.message, c.candidates);
  }
  void operator()(const C::HideScreenTaskDock& c) const { process.dock().teardownIfServing(c.requestId); }
  void operator()(const C::SynthesizeScreenTaskPrimary&) const { process.dock().synthesizePrimary(); }
};

// The three recapture cases carry the same fields; the case says which capture is required.
struct ScreenTaskCaptureCommands {
  OverlayProcess& process;

  void operator()(const C::RecaptureScreenTask& c) const { recapture(c, false, false); }
  void operator()(const C::RecaptureScreenTaskLocalOcr& c) const { recapture(c, true, false); }
  void operator()(const C::RecaptureScreenTaskVisual& c) const { recapture(c, false, true); }
  void operator()(const C::CaptureScreenTaskLocalOcr& c) const {
    process.screenTaskCapture().captureScreenTaskLocalOcr(c.command);
  }

  template <class Recapture>
  void recapture(const Recapture& r, bool localOcr, bool visual) const {
    process.screenTaskCapture().recaptureScreenTask(r.requestId, r.challengeId, r.expectedBundleId, r.expectedWindowRef,
                                                    localOcr, visual);
  }
};

// The flow window's card and final paste; a card closes the overlay first.
struct FlowWindowCommands {
  OverlayProcess& process;
  FlowWindowPanel& flow() const { return process.flowWindow(); }

  // The review editor closing under the card gives the keyboard back to the application it came
  // from; the card that replaces it still refuses a moment's clicks from the typing hands.
  void operator()(const C::ShowFlow& c) const {
    process.overlayPanel().dismiss(std::string(kHostHide));
    flow().show(c.requestId, c.anchor, c.title, c.steps, c.primaryLabel, c.draftBody, c.grounding, c.saveEnabled,
                c.executeEmptyPlan);
  }
  void operator()(const C::ShowFinalPastePreview& c) const {
    process.overlayPanel().dismiss(std::string(kHostHide));
    flow().showFinalPastePreview(c.command);
  }
  void operator()(const C::PerformFinalPaste& c) const { flow().performFinalPaste(c.command); }
  void operator()(const C::SynthesizeFinalPasteApproval& c) const { flow().synthesizeFinalPasteApproval(c.command); }
  void operator()(const C::SynthesizeFlowPrimary&) const { flow().synthesizePrimaryAction(); }
  // Closes whatever the task windows and the overlay show, whichever request it was.
  void operator()(const C::HideFlow&) const {
    process.overlayPanel().dismiss(std::string(kHostHide));
    flow().hide(std::string(kHostHide));
    process.progressHud().dismiss();
  }
};

struct ProgressHudCommands {
  OverlayProcess& process;

  void operator()(const C::FlowProgress& c) const { process.progressHud().update(c.requestId, c.items); }
  void operator()(const C::SynthesizeProgressOpen&) const { process.progressHud().synthesizeOpen(); }
};

// The host's configuration: the allow list, the switches and the three hotkeys.
struct ConfigurationCommands {
  OverlayProcess& process;

  void operator()(const C::Config& config) const {
    configureSwitches(config);
    configureHotkeys(config);
    if (!config.voiceInputEnabled.value_or(false)) process.dictationPanel().hide();
  }
  void operator()(const C::CaptureHotkey& c) const {
    process.eventTap().beginHotkeyCapture(HotkeyCapture{c.feature, c.captureId});
  }
  void operator()(const C::CancelHotkeyCapture& c) const {
    process.eventTap().cancelHotkeyCapture(HotkeyCapture{c.feature, c.captureId});
  }

  void configureSwitches(const C::Config& config) const {
    AllowList& allowList = process.allowList();
    allowList.current = std::set<std::string, std::less<>>(config.allowlist.begin(), config.allowlist.end());
    allowList.isEnabled = config.enabled;
    CaptureSwitches& switches = process.captureSwitches();
    // One key switches both: with "enabled" the cursor trigger passes every application.
    switches.visualDraft = config.enabled;
    switches.workspaceObservation = config.screenObservationEnabled.value_or(false);
    switches.workspaceVisualObservation = config.screenVisualObservationEnabled.value_or(false);
    if (switchIsOn(process.environment(), kScreenObservationE2eVariable)) {
      log(process, LogLevel::info,
          std::string("fp10_screen_observation_config=") + flag(switches.workspaceObservation));
    }
  }
  void configureHotkeys(const C::Config& config) const {
    EventTapService& tap = process.eventTap();
    if (!tap.updateCursorHotkey(config.hotkey, config.hostManagedCursorShortcut.value_or(false)) && config.hotkey) {
      log(process, LogLevel::warn, "Unsupported hotkey '" + *config.hotkey + "'; using rightOption");
    }
    if (!tap.updateActionHotkey(config.actionHotkey, config.actionEnabled,
                                config.hostManagedActionShortcut.value_or(false)) &&
        config.actionHotkey) {
      log(process, LogLevel::warn, "Unsupported action hotkey '" + *config.actionHotkey + "'; using leftOption");
    }
    if (!tap.updateVoiceHotkey(config.voiceInputHotkey, config.voiceInputEnabled,
                               config.hostManagedVoiceInputShortcut.value_or(false)) &&
        config.voiceInputHotkey) {
      log(process, LogLevel::warn, "Unsupported Voice Input hotkey; using rightCommand");
    }
  }
};

// Voice input and the insertion of its transcript.
struct VoiceInputCommands {
  OverlayProcess& process;

  void operator()(const C::DictationState& c) const {
    process.dictationPanel().update(c.state, c.outcome, c.failureReason, c.partialText, c.audioLevel);
    process.voiceInput().followHostState(c.requestId, c.state);
  }
  void operator()(const C::PerformDictationInsert& c) const {
    EventSink& events = process.events();
    process.dictationCoordinator().perform(
        c.command, process.ports().clock.wallMillis(),
        [&events](DictationInsertResult result) { events.emit(OverlayEvent::DictationInsertResultEvent{result}); });
  }
  void operator()(const C::HostTriggerVoiceInput&) const { process.voiceInput().hostTriggerVoiceInput(); }
};

// The host's triggers of the two capture flows, at the pointer; the host's own shortcuts only while
// it manages them.
struct CaptureTriggerCommands {
  OverlayProcess& process;
  Point pointer() const { return process.ports().screens.pointerLocation(); }

  void operator()(const C::SynthesizeCursorTrigger&) const { process.cursorTrigger().handleTrigger(pointer()); }
  void operator()(const C::HostTriggerCursor&) const {
    if (process.eventTap().cursorHotKey().hostManagedShortcut()) process.cursorTrigger().handleTrigger(pointer());
  }
  void operator()(const C::SynthesizeActionTrigger&) const { process.actionTrigger().handleActionTrigger(pointer()); }
  void operator()(const C::HostTriggerAction&) const {
    if (process.eventTap().actionHotKey().hostManagedShortcut()) {
      process.actionTrigger().handleActionTrigger(pointer());
    }
  }
};

// Closes every panel and ends the voice session, then ends the process.
struct ShutdownCommand {
  OverlayProcess& process;

  void operator()(const C::Shutdown&) const {
    process.overlayPanel().dismiss(std::string(kShutdownReason));
    process.flowWindow().hide(std::string(kShutdownReason));
    process.dock().teardown();
    process.progressHud().dismiss();
    process.dictationPanel().hide();
    process.eventTap().endVoiceSession();
    process.cursorBurstPanel().teardown();
    process.terminate();
  }
};

template <class... Handlers>
struct Dispatcher : Handlers... {
  using Handlers::operator()...;
};

}  // namespace

std::string flowErrorToOverlayCode(std::string_view code) {
  // The overlay has no consent code of its own.
  if (code == "consent_required") return "tier_exceeded";
  if (code == "timeout" || code == "network" || code == "no_proposal") return "network";
  return "internal";
}

void dispatchHostCommand(OverlayProcess& process, const OverlayCommand& command) {
  // A scripted desktop times its user's actions by the commands the helper has seen.
  process.ports().desktopSession.noteHostCommand(JSONRPC::commandType(command));
  // A card a command shows after closing the panel the user types in appeared under the same hands.
  const TypingPanels::Moment typing = process.typingPanels().hold();
  const Dispatcher<OverlayPanelCommands, DockCommands, ScreenTaskCaptureCommands, FlowWindowCommands,
                   ProgressHudCommands, ConfigurationCommands, VoiceInputCommands, CaptureTriggerCommands,
                   ShutdownCommand>
      dispatcher{{process}, {process}, {process}, {process}, {process}, {process}, {process}, {process}, {process}};
  std::visit(dispatcher, command.value);
}

}  // namespace zorvat
