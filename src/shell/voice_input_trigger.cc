/*
 * Carries out the start, stop and cancel of a voice session and tells the host of each with an
 * event. One request id ties the steps together: a start makes it, a stop hands it to the
 * insertion coordinator, and a cancel or the host's hidden state drops it and discards what was
 * kept under it. The states the host reports are fed back into the key tap, so that its view of
 * the session follows the host's.
 */
#include "shell/voice_input_trigger.h"

#include "base/uuid.h"
#include "delivery/dictation_insertion_coordinator.h"
#include "overlay/dictation_panel.h"
#include "shell/application_category.h"
#include "shell/event_tap.h"
#include "wire/overlay_command.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::string_view kStart = "start";
constexpr std::string_view kStop = "stop";
constexpr std::string_view kCancel = "cancel";
using DictationState = OverlayCommand::DictationState;

}  // namespace

std::string VoiceInputTrigger::frontmostApplicationCategory() {
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  return applicationCategory(front && front->bundleId ? *front->bundleId : std::string());
}

std::string VoiceInputTrigger::currentOrNewRequestId() {
  if (!currentRequestId_) currentRequestId_ = uuidV4Upper();
  return *currentRequestId_;
}

void VoiceInputTrigger::emitTrigger(const std::string& requestId, std::string_view action) {
  events_.emit(OverlayEvent::DictationTrigger{requestId, std::string(action), frontmostApplicationCategory()});
}

void VoiceInputTrigger::startVoiceInput() {
  currentRequestId_ = uuidV4Upper();
  const std::string requestId = *currentRequestId_;
  tap_.forgetCursorTap();
  // The panel opens when the host answers with its "recording" state.
  emitTrigger(requestId, kStart);
}

void VoiceInputTrigger::stopVoiceInput() {
  const std::string requestId = currentOrNewRequestId();
  // The target is asked for before the panel changes or the host hears of the stop, under the same
  // id the event carries.
  coordinator_.captureStopTarget(requestId);
  tap_.forgetCursorTap();
  panel_.showSignal(DictationPanel::kFinalizingWidth, std::string(DictationPanel::kFinalizingText),
                    DictationPanelColor::label, true);
  emitTrigger(requestId, kStop);
}

void VoiceInputTrigger::cancelVoiceInput() {
  tap_.endVoiceSession();
  const std::string requestId = currentOrNewRequestId();
  // The id was copied out first because the discard and the event below still need it.
  currentRequestId_.reset();
  coordinator_.discard(requestId);
  panel_.hide();
  emitTrigger(requestId, kCancel);
  tap_.forgetActionTap();
  tap_.forgetCursorTap();
}

void VoiceInputTrigger::hostTriggerVoiceInput() {
  switch (tap_.hostTriggerVoice()) {
    case VoiceInputHotKeyDecision::start:
      startVoiceInput();
      return;
    case VoiceInputHotKeyDecision::stop:
      stopVoiceInput();
      return;
    case VoiceInputHotKeyDecision::none:
      return;
  }
}

void VoiceInputTrigger::followHostState(const std::string& requestId, const std::string& state) {
  // Recording passes true and true, finalizing true and false, and every other state false and
  // false.
  tap_.followVoiceSession(state == DictationState::kRecording || state == DictationState::kFinalizing,
                          state == DictationState::kRecording);
  // Taking over the host's id lets a later stop or cancel name the session the host reported.
  if (state != DictationState::kHidden) {
    currentRequestId_ = requestId;
    return;
  }
  currentRequestId_.reset();
  coordinator_.discard(requestId);
}

}  // namespace zorvat
