/*
 * Forwards each capture request to an observation reader, first narrowing the stored ports to the
 * record that reader takes. The screenshot answers through a callback, while the other four reads
 * return their result directly. Only the screenshot path uses state beyond the ports, the races
 * still under way.
 */
#include "shell/observation_trigger_captures.h"

#include <utility>

#include "observation/active_window_semantic_capture.h"
#include "observation/conversation_capture.h"
#include "observation/input_composition.h"
#include "observation/mac_active_window_screenshot_capture.h"
#include "observation/paste_destination_snapshot.h"

namespace zorvat {

void ObservationTriggerCaptures::captureScreenshot(Pid pid, const std::string& bundleId, std::int64_t nowWallMillis,
                                                   ScreenshotDone done) {
  // Passing screenshots_ ties the pending answer to this object's lifetime, so done must not be
  // counted on to run once the object is destroyed.
  MacActiveWindowScreenshotCapture::capture(MacActiveWindowScreenshotCapture::CapturePorts::of(ports_), screenshots_,
                                            pid, bundleId, nowWallMillis, std::move(done));
}

std::optional<AXContextReader::ContextCapture> ObservationTriggerCaptures::contextCaptureForApp(
    Pid pid, std::int64_t maxChars, std::int64_t deadlineNanos) {
  return AXContextReader::contextCaptureForApp(AXContextReader::ReaderPorts::of(ports_), pid, maxChars, deadlineNanos);
}

bool ObservationTriggerCaptures::hasActiveInputComposition(Pid pid) {
  return AXContextReader::hasActiveInputComposition(AXContextReader::ReaderPorts::of(ports_), pid);
}

AXContextReader::FinalPasteSnapshot ObservationTriggerCaptures::finalPasteSnapshotForApp(Pid pid,
                                                                                         const std::string& bundleId,
                                                                                         std::int64_t maxChars,
                                                                                         std::int64_t deadlineNanos) {
  return AXContextReader::finalPasteSnapshotForApp(AXContextReader::ReaderPorts::of(ports_), pid, bundleId, maxChars,
                                                   deadlineNanos);
}

std::optional<AXActiveWindowSemanticCapture> ObservationTriggerCaptures::captureActiveWindow(
    Pid pid, const std::string& bundleId, std::int64_t maxElements, std::int64_t maxTextCharacters,
    std::int64_t maxCaptureDurationMs) {
  // The limit here is a duration in milliseconds, unlike the deadlineNanos of the context and
  // paste reads, so a value needs converting before it moves between them: 50 ms is 50,000,000 ns.
  return AXWorkspaceObservationReader::captureActiveWindow(
      AXWorkspaceObservationReader::SemanticCapturePorts::of(ports_), pid, bundleId, maxElements, maxTextCharacters,
      maxCaptureDurationMs);
}

}  // namespace zorvat
