#include "shell/voice_input_trigger.h"

#include "base/uuid.h"
#include "delivery/dictation_insertion_coordinator.h"
#include "overlay/dictation_panel.h"
#include "shell/application_category.h"
#include "shell/event_tap.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr const char* kStart = "start";
constexpr const char* kStop = "stop";
constexpr const char* kCancel = "cancel";
// The finalizing signal, the same display as the host's "finalizing" state.
constexpr double kFinalizingWidth = 154;
constexpr const char* kFinalizingText = "Polishing";

}  // namespace

std::string VoiceInputTrigger::frontmostApplicationCategory() {
  const std::optional<RunningApplication> front = apps_.frontmostApplication();
  return applicationCategory(front && front->bundleId ? *front->bundleId : std::string());
}

std::string VoiceInputTrigger::currentOrNewRequestId() {
  if (!tap_.currentVoiceRequestId) tap_.currentVoiceRequestId = uuidV4Upper();
  return *tap_.currentVoiceRequestId;
}

void VoiceInputTrigger::emitTrigger(const std::string& requestId, const char* action) {
  events_.emit(OverlayEvent::DictationTrigger{requestId, action, frontmostApplicationCategory()});
}

void VoiceInputTrigger::startVoiceInput() {
  tap_.currentVoiceRequestId = uuidV4Upper();
  const std::string requestId = *tap_.currentVoiceRequestId;
  tap_.cursorHotKey.reset();
  // The panel opens when the host answers with its "recording" state.
  emitTrigger(requestId, kStart);
}

void VoiceInputTrigger::stopVoiceInput() {
  const std::string requestId = currentOrNewRequestId();
  coordinator_.captureStopTarget(requestId);
  tap_.cursorHotKey.reset();
  panel_.showSignal(kFinalizingWidth, kFinalizingText, DictationPanelColor::label, true);
  emitTrigger(requestId, kStop);
}

void VoiceInputTrigger::cancelVoiceInput() {
  tap_.voiceHotKey.isSessionActive = false;
  tap_.voiceHotKey.isRecording = false;
  const std::string requestId = currentOrNewRequestId();
  tap_.currentVoiceRequestId.reset();
  coordinator_.discard(requestId);
  panel_.hide();
  emitTrigger(requestId, kCancel);
  tap_.actionHotKey.reset();
  tap_.cursorHotKey.reset();
}

void VoiceInputTrigger::hostTriggerVoiceInput() {
  VoiceInputHotKey& voice = tap_.voiceHotKey;
  if (!voice.hostManagedShortcut() || !voice.enabled()) return;
  voice.reset();
  if (voice.isSessionActive) {
    if (!voice.isRecording) return;
    voice.isRecording = false;
    stopVoiceInput();
    return;
  }
  voice.isSessionActive = true;
  voice.isRecording = true;
  startVoiceInput();
}

}  // namespace zorvat
