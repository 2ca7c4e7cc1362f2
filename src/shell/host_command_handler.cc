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
#include "wire/host_command_wire.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

namespace W = HostCommandWire;
using C = OverlayCommand;

constexpr const char* kHostHide = "host_hide";
constexpr const char* kHostDeactivate = "host_deactivate";
constexpr const char* kShutdownReason = "shutdown";
constexpr const char* kScreenObservationE2eVariable = "ZORVAT_FP10_OPERATIONAL_E2E";
constexpr const char* kRecording = "recording";
constexpr const char* kFinalizing = "finalizing";
constexpr const char* kHidden = "hidden";

// The wire type of each case, in the order of OverlayCommand::Value.
constexpr std::string_view kCommandTypes[] = {
    W::kShowPanel,          W::kDraftDelta,           W::kDraftDone,
    W::kDraftReviewCommit,  W::kDraftError,           W::kHidePanel,
    W::kShowScreenTaskDock, W::kHideScreenTaskDock,   W::kRecaptureScreenTask,
    W::kRecaptureScreenTask, W::kRecaptureScreenTask, W::kCaptureScreenTaskLocalOcr,
    W::kShowFlow,           W::kShowFinalPastePreview, W::kPerformFinalPaste,
    W::kSynthesizeFinalPasteApproval, W::kFlowProgress, W::kFlowError,
    W::kHideFlow,           W::kConfig,               W::kCaptureHotkey,
    W::kCancelHotkeyCapture, W::kDictationState,      W::kPerformDictationInsert,
    W::kSynthesizeCursorTrigger, W::kHostTriggerCursor, W::kSynthesizeCursorSelection,
    W::kSynthesizeActionTrigger, W::kHostTriggerAction, W::kHostTriggerVoiceInput,
    W::kSynthesizeScreenTaskPrimary, W::kSynthesizeFlowPrimary, W::kSynthesizeProgressOpen,
    W::kShutdown,
};
static_assert(std::size(kCommandTypes) == std::variant_size_v<OverlayCommand::Value>);

void log(OverlayProcess& process, LogLevel level, std::string message) {
  process.events().emit(OverlayEvent::Log{level, std::move(message)});
}

// Closes the cursor overlay whatever request it serves.
void dismissOverlay(OverlayProcess& process, const std::string& reason) {
  OverlayPanel& overlay = process.overlayPanel();
  overlay.machine.state.value = PanelState::Hidden{};
  overlay.renderDismiss(reason);
}

void hidePanel(OverlayProcess& process, const C::HidePanel& hide) {
  OverlayPanel& overlay = process.overlayPanel();
  if (overlay.machine.apply(PanelInput{PanelInput::Hide{hide.requestId}}) == PanelEffect::apply) {
    overlay.renderDismiss(kHostHide);
  }
}

// The three recapture cases carry the same fields; the case says which capture is required.
template <class Recapture>
void recapture(OverlayProcess& process, const Recapture& r, bool localOcr, bool visual) {
  process.screenTaskCapture().recaptureScreenTask(r.requestId, r.challengeId, r.expectedBundleId,
                                                  r.expectedWindowRef, localOcr, visual);
}

const char* flag(bool value) { return value ? "true" : "false"; }

void configure(OverlayProcess& process, const C::Config& config) {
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

  EventTapService& tap = process.eventTap();
  if (!tap.cursorHotKey.update(config.hotkey, config.hostManagedCursorShortcut.value_or(false)) && config.hotkey) {
    log(process, LogLevel::warn, "Unsupported hotkey '" + *config.hotkey + "'; using rightOption");
  }
  if (!tap.actionHotKey.update(config.actionHotkey, config.actionEnabled,
                               config.hostManagedActionShortcut.value_or(false)) &&
      config.actionHotkey) {
    log(process, LogLevel::warn, "Unsupported action hotkey '" + *config.actionHotkey + "'; using leftOption");
  }
  if (!tap.voiceHotKey.update(config.voiceInputHotkey, config.voiceInputEnabled,
                              config.hostManagedVoiceInputShortcut.value_or(false)) &&
      config.voiceInputHotkey) {
    log(process, LogLevel::warn, "Unsupported Voice Input hotkey; using rightCommand");
  }
  if (!config.voiceInputEnabled.value_or(false)) process.dictationPanel().hide();
}

void captureHotkey(OverlayProcess& process, const C::CaptureHotkey& capture) {
  EventTapService& tap = process.eventTap();
  tap.hotkeyCapture = HotkeyCapture{capture.feature, capture.captureId};
  tap.resetCaptureRecognizers();
}

void cancelHotkeyCapture(OverlayProcess& process, const C::CancelHotkeyCapture& cancel) {
  EventTapService& tap = process.eventTap();
  if (!tap.hotkeyCapture || tap.hotkeyCapture->feature != cancel.feature ||
      tap.hotkeyCapture->captureId != cancel.captureId) {
    return;
  }
  tap.hotkeyCapture.reset();
  tap.resetCaptureRecognizers();
}

void dictationState(OverlayProcess& process, const C::DictationState& state) {
  process.dictationPanel().update(state.state, state.outcome, state.failureReason, state.partialText,
                                  state.audioLevel);
  EventTapService& tap = process.eventTap();
  VoiceInputHotKey& voice = tap.voiceHotKey;
  voice.reset();
  voice.isSessionActive = state.state == kRecording || state.state == kFinalizing;
  voice.isRecording = state.state == kRecording;
  if (state.state != kHidden) {
    tap.currentVoiceRequestId = state.requestId;
    return;
  }
  tap.currentVoiceRequestId.reset();
  process.dictationCoordinator().discard(state.requestId);
}

void performDictationInsert(OverlayProcess& process, const C::PerformDictationInsert& insert) {
  EventSink& events = process.events();
  process.dictationCoordinator().perform(
      insert.command, process.ports().clock.wallMillis(),
      [&events](DictationInsertResult result) { events.emit(OverlayEvent::DictationInsertResultEvent{result}); });
}

void shutdown(OverlayProcess& process) {
  dismissOverlay(process, kShutdownReason);
  process.flowWindow().hide(kShutdownReason);
  process.dock().teardown();
  process.progressHud().dismiss();
  process.dictationPanel().hide();
  VoiceInputHotKey& voice = process.eventTap().voiceHotKey;
  voice.reset();
  voice.isSessionActive = false;
  voice.isRecording = false;
  process.cursorBurstPanel().teardown();
  process.terminate();
}

Point pointer(OverlayProcess& process) { return process.ports().screens.pointerLocation(); }

}  // namespace

std::string_view hostCommandType(const OverlayCommand& command) { return kCommandTypes[command.value.index()]; }

std::string flowErrorToOverlayCode(std::string_view code) {
  // The overlay has no consent code of its own.
  if (code == "consent_required") return "tier_exceeded";
  if (code == "timeout" || code == "network" || code == "no_proposal") return "network";
  return "internal";
}

void handleHostCommand(const OverlayCommand& command) { dispatchHostCommand(OverlayProcess::current(), command); }

void dispatchHostCommand(OverlayProcess& process, const OverlayCommand& command) {
  // A scripted desktop times its user's actions by the commands the helper has seen.
  process.ports().desktopSession.noteHostCommand(hostCommandType(command));

  OverlayPanel& overlay = process.overlayPanel();
  FlowWindowPanel& flow = process.flowWindow();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::ShowPanel>) {
          overlay.showThinking(c.anchor, c.requestId, false);
        } else if constexpr (std::is_same_v<T, C::DraftDelta>) {
          // Streamed deltas are not shown; the candidates arrive whole with draft_done.
        } else if constexpr (std::is_same_v<T, C::DraftDone>) {
          overlay.showCandidates(c.requestId, c.candidates, c.review ? &*c.review : nullptr);
        } else if constexpr (std::is_same_v<T, C::DraftReviewCommit>) {
          overlay.commitReview(c.requestId, c.cycleId, c.candidateId, c.finalText, c.pasteToken);
        } else if constexpr (std::is_same_v<T, C::DraftError>) {
          log(process, LogLevel::warn, "draft_error " + c.errorCode);
          overlay.draftErrored(c.requestId, c.errorCode, c.message);
        } else if constexpr (std::is_same_v<T, C::HidePanel>) {
          hidePanel(process, c);
        } else if constexpr (std::is_same_v<T, C::ShowScreenTaskDock>) {
          dismissOverlay(process, kHostHide);
          flow.hide(kHostDeactivate);
          process.dock().update(c.requestId, c.screenId, c.phase, c.scopeLabel, c.appLabel, c.message, c.candidates);
        } else if constexpr (std::is_same_v<T, C::HideScreenTaskDock>) {
          ScreenActionDockPanel& dock = process.dock();
          if (dock.currentRequestId && *dock.currentRequestId == c.requestId) dock.teardown();
        } else if constexpr (std::is_same_v<T, C::RecaptureScreenTask>) {
          recapture(process, c, false, false);
        } else if constexpr (std::is_same_v<T, C::RecaptureScreenTaskLocalOcr>) {
          recapture(process, c, true, false);
        } else if constexpr (std::is_same_v<T, C::RecaptureScreenTaskVisual>) {
          recapture(process, c, false, true);
        } else if constexpr (std::is_same_v<T, C::CaptureScreenTaskLocalOcr>) {
          process.screenTaskCapture().captureScreenTaskLocalOcr(c.command);
        } else if constexpr (std::is_same_v<T, C::ShowFlow>) {
          dismissOverlay(process, kHostHide);
          flow.show(c.requestId, c.anchor, c.title, c.steps, c.primaryLabel, c.draftBody, c.grounding, c.saveEnabled,
                    c.executeEmptyPlan);
        } else if constexpr (std::is_same_v<T, C::ShowFinalPastePreview>) {
          dismissOverlay(process, kHostHide);
          flow.showFinalPastePreview(c.command);
        } else if constexpr (std::is_same_v<T, C::PerformFinalPaste>) {
          flow.performFinalPaste(c.command);
        } else if constexpr (std::is_same_v<T, C::SynthesizeFinalPasteApproval>) {
          flow.synthesizeFinalPasteApproval(c.command);
        } else if constexpr (std::is_same_v<T, C::FlowProgress>) {
          process.progressHud().update(c.requestId, c.items);
        } else if constexpr (std::is_same_v<T, C::FlowError>) {
          log(process, LogLevel::warn, "flow_error " + c.code);
          overlay.draftErrored(c.requestId, flowErrorToOverlayCode(c.code), c.message);
        } else if constexpr (std::is_same_v<T, C::HideFlow>) {
          dismissOverlay(process, kHostHide);
          flow.hide(kHostHide);
          process.progressHud().dismiss();
        } else if constexpr (std::is_same_v<T, C::Config>) {
          configure(process, c);
        } else if constexpr (std::is_same_v<T, C::CaptureHotkey>) {
          captureHotkey(process, c);
        } else if constexpr (std::is_same_v<T, C::CancelHotkeyCapture>) {
          cancelHotkeyCapture(process, c);
        } else if constexpr (std::is_same_v<T, C::DictationState>) {
          dictationState(process, c);
        } else if constexpr (std::is_same_v<T, C::PerformDictationInsert>) {
          performDictationInsert(process, c);
        } else if constexpr (std::is_same_v<T, C::SynthesizeCursorTrigger>) {
          process.cursorTrigger().handleTrigger(pointer(process));
        } else if constexpr (std::is_same_v<T, C::HostTriggerCursor>) {
          if (process.eventTap().cursorHotKey.hostManagedShortcut()) {
            process.cursorTrigger().handleTrigger(pointer(process));
          }
        } else if constexpr (std::is_same_v<T, C::SynthesizeCursorSelection>) {
          overlay.synthesizeSelectFirstCandidate();
        } else if constexpr (std::is_same_v<T, C::SynthesizeActionTrigger>) {
          process.actionTrigger().handleActionTrigger(pointer(process));
        } else if constexpr (std::is_same_v<T, C::HostTriggerAction>) {
          if (process.eventTap().actionHotKey.hostManagedShortcut()) {
            process.actionTrigger().handleActionTrigger(pointer(process));
          }
        } else if constexpr (std::is_same_v<T, C::HostTriggerVoiceInput>) {
          process.voiceInput().hostTriggerVoiceInput();
        } else if constexpr (std::is_same_v<T, C::SynthesizeScreenTaskPrimary>) {
          process.dock().synthesizePrimary();
        } else if constexpr (std::is_same_v<T, C::SynthesizeFlowPrimary>) {
          flow.synthesizePrimaryAction();
        } else if constexpr (std::is_same_v<T, C::SynthesizeProgressOpen>) {
          process.progressHud().synthesizeOpen();
        } else {
          static_assert(std::is_same_v<T, C::Shutdown>, "every command case is dispatched");
          shutdown(process);
        }
      },
      command.value);
}

}  // namespace zorvat
