/*
 * Takes a fresh capture of the front window for the host and hands it over only if it is still the
 * window the host means. A recapture passes its gates in order, switch then application, may show
 * the dock, captures, and compares window references last; its exits all go through one answering
 * function. A shared box records whether the dock was shown, and that decides the event type. The
 * visual capture and the local OCR answer through callbacks, which therefore own copies of the
 * ids.
 */
#include "shell/screen_task_capture.h"

#include <memory>

#include "base/timestamp.h"
#include "observation/active_window_semantic_capture.h"
#include "shell/trigger_point.h"
#include "windows/screen_action_dock_panel.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

namespace FailureCode {
constexpr std::string_view kDisabled = "disabled";
// Also the answer when there is no frontmost application, or when it has no bundle id.
constexpr std::string_view kAppChanged = "app_changed";
constexpr std::string_view kCaptureFailed = "capture_failed";
// A capture was made, but of another window than the one expected; its content is dropped and only
// this code is sent.
constexpr std::string_view kWindowChanged = "window_changed";
}  // namespace FailureCode

// When the dock began to show the capture; empty until it did. Shared with a visual capture that
// answers later.
using IndicatorBox = std::shared_ptr<std::optional<std::string>>;

// The one answer of a recapture, shaped by what the box holds at the moment of answering.
void answer(EventSink& events, const std::string& requestId, const std::string& challengeId,
            const IndicatorBox& indicator, std::optional<AXActiveWindowSemanticCapture> observation,
            std::optional<MacActiveWindowScreenshot> screenshot, std::optional<std::string> failureCode) {
  // A screenshot travels only in the indicator event, so the box has to be filled before a visual
  // capture starts.
  if (screenshot && indicator->has_value()) {
    events.emit(OverlayEvent::ScreenTaskRecapturedWithIndicator{requestId, challengeId, **indicator, std::nullopt,
                                                                std::move(screenshot), std::nullopt});
  } else if (!indicator->has_value()) {
    // Nothing was shown in the dock: refusals by the switch or the application check end here, and
    // so does a plain semantic capture.
    events.emit(
        OverlayEvent::ScreenTaskRecaptured{requestId, challengeId, std::move(observation), std::move(failureCode)});
  } else {
    // The dock was shown but there is no screenshot: this carries a semantic capture taken with
    // local OCR required, or the failure code of either kind of capture.
    events.emit(OverlayEvent::ScreenTaskRecapturedWithIndicator{
        requestId, challengeId, **indicator, std::move(observation), std::nullopt, std::move(failureCode)});
  }
}

}  // namespace

void ScreenTaskCapture::recaptureScreenTask(const std::string& requestId, const std::string& challengeId,
                                            const std::string& expectedBundleId, const std::string& expectedWindowRef,
                                            bool localOcrRequired, bool visualCaptureRequired) {
  // Made empty before the first check, so that an early refusal is answered without an indicator
  // time.
  IndicatorBox indicator = std::make_shared<std::optional<std::string>>();
  // One switch alone decides. With only localOcrRequired set it is still the plain observation
  // switch, not the visual one.
  const bool allowed = visualCaptureRequired ? switches_.workspaceVisualObservation : switches_.workspaceObservation;
  if (!allowed) {
    answer(events_, requestId, challengeId, indicator, std::nullopt, std::nullopt, std::string(FailureCode::kDisabled));
    return;
  }
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  // The order of the tests matters: the application and its bundle id are known to exist before
  // the id is read.
  if (!front || !front->bundleId || *front->bundleId != expectedBundleId) {
    answer(events_, requestId, challengeId, indicator, std::nullopt, std::nullopt,
           std::string(FailureCode::kAppChanged));
    return;
  }
  const std::string bundleId = *front->bundleId;
  if (visualCaptureRequired || localOcrRequired) {
    // The dock opens on the screen that holds the pointer now, which need not be the screen of the
    // captured window.
    const TriggerPoint at = triggerPoint(ports_.screens, ports_.screens.pointerLocation());
    // The time goes into the box after this call and before any capture starts, so the capture's
    // answer finds it there.
    dock_.showCapturing(requestId, at.screenIndex, front->name.empty() ? bundleId : front->name);
    *indicator = formatTimestamp(ports_.clock.wallMillis());
  }
  // The visual capture wins when both flags are set; the semantic capture below is then not made.
  if (visualCaptureRequired) {
    // The callback holds the ids, the expected reference and the box by value because this method
    // may have returned by then. It does not use this, but it keeps a reference to the event sink,
    // which must outlive the capture.
    captures_.captureScreenshot(front->pid, bundleId, ports_.clock.wallMillis(),
                                [&events = events_, requestId, challengeId, expectedWindowRef,
                                 indicator](std::optional<MacActiveWindowScreenshot> screenshot) {
                                  if (!screenshot) {
                                    answer(events, requestId, challengeId, indicator, std::nullopt, std::nullopt,
                                           std::string(FailureCode::kCaptureFailed));
                                  } else if (screenshot->windowId == expectedWindowRef) {
                                    answer(events, requestId, challengeId, indicator, std::nullopt,
                                           std::move(screenshot), std::nullopt);
                                  } else {
                                    answer(events, requestId, challengeId, indicator, std::nullopt, std::nullopt,
                                           std::string(FailureCode::kWindowChanged));
                                  }
                                });
    return;
  }
  // This capture returns its result directly, so the main thread waits for it; the element, text
  // and duration limits bound that wait.
  std::optional<AXActiveWindowSemanticCapture> capture =
      captures_.captureActiveWindow(front->pid, bundleId, AXWorkspaceObservationReader::kCaptureMaxElements,
                                    AXWorkspaceObservationReader::kCaptureMaxTextCharacters,
                                    AXWorkspaceObservationReader::kCaptureMaxDurationMilliseconds);
  if (!capture) {
    answer(events_, requestId, challengeId, indicator, std::nullopt, std::nullopt,
           std::string(FailureCode::kCaptureFailed));
  } else if (capture->windowRef == expectedWindowRef) {
    answer(events_, requestId, challengeId, indicator, std::move(capture), std::nullopt, std::nullopt);
  } else {
    // Same application but another window, for instance after the user switched between two
    // documents.
    answer(events_, requestId, challengeId, indicator, std::nullopt, std::nullopt,
           std::string(FailureCode::kWindowChanged));
  }
}

// The local OCR is ruled by the visual switch, unlike a recapture that merely requires local OCR.
// Neither the front application nor the window is checked here; the whole command goes to the
// handler.
void ScreenTaskCapture::captureScreenTaskLocalOcr(const ActiveWindowLocalOcrCommand& command) {
  if (!switches_.workspaceVisualObservation) {
    events_.emit(OverlayEvent::ScreenTaskLocalOcrCaptured{command.requestId, command.grantId, std::nullopt,
                                                          std::string(FailureCode::kDisabled)});
    return;
  }
  if (!localOcr_) {
    // No capture can be made here: the request still gets its one answer.
    events_.emit(OverlayEvent::ScreenTaskLocalOcrCaptured{command.requestId, command.grantId, std::nullopt,
                                                          std::string(FailureCode::kCaptureFailed)});
    return;
  }
  // The ids are copied out of the command, which is only borrowed for this call. The handler's
  // observation and failure code are passed on unchanged, and one event is written per call of the
  // callback, so the handler must call it exactly once.
  localOcr_(command, [&events = events_, requestId = command.requestId, grantId = command.grantId](
                         std::optional<Json> observation, std::optional<std::string> failureCode) {
    events.emit(
        OverlayEvent::ScreenTaskLocalOcrCaptured{requestId, grantId, std::move(observation), std::move(failureCode)});
  });
}

}  // namespace zorvat
