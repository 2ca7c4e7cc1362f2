#include "shell/screen_task_capture.h"

#include "wire/not_built.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr const char* kDisabled = "disabled";

}  // namespace

void ScreenTaskCapture::recaptureScreenTask(const std::string& requestId, const std::string& challengeId,
                                            const std::string& /*expectedBundleId*/,
                                            const std::string& /*expectedWindowRef*/, bool /*localOcrRequired*/,
                                            bool visualCaptureRequired) {
  const bool allowed = visualCaptureRequired ? switches_.workspaceVisualObservation : switches_.workspaceObservation;
  if (!allowed) {
    // Refused before any indicator was shown, so the answer carries no indicator time.
    events_.emit(OverlayEvent::ScreenTaskRecaptured{requestId, challengeId, std::nullopt, kDisabled});
    return;
  }
  // The application check, the capture indicator and the captures arrive with the observation readers.
  reportNotBuilt(events_, "EventTap.recaptureScreenTask");
}

void ScreenTaskCapture::captureScreenTaskLocalOcr(const ActiveWindowLocalOcrCommand& command) {
  if (!switches_.workspaceVisualObservation) {
    events_.emit(OverlayEvent::ScreenTaskLocalOcrCaptured{command.requestId, command.grantId, std::nullopt, kDisabled});
    return;
  }
  // The window capture and the text recognition arrive with the local OCR capture.
  reportNotBuilt(events_, "EventTap.captureScreenTaskLocalOcr");
}

}  // namespace zorvat
