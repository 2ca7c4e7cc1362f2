#pragma once
// The capture triggers' reads of the frontmost application, made by the observation readers over
// the platform's ports.

#include "platform/platform_ports.h"
#include "shell/trigger_captures.h"

namespace zorvat {

class ObservationTriggerCaptures final : public TriggerCaptures {
 public:
  explicit ObservationTriggerCaptures(PlatformPorts ports) : ports_(ports) {}

  void captureScreenshot(Pid pid, const std::string& bundleId, std::int64_t nowWallMillis,
                         ScreenshotDone done) override;
  AXContextReader::ContextCapture contextCaptureForApp(Pid pid, std::int64_t maxChars) override;
  bool hasActiveInputComposition(Pid pid) override;
  AXContextReader::FinalPasteSnapshot finalPasteSnapshotForApp(Pid pid, const std::string& bundleId,
                                                              std::int64_t maxChars) override;
  std::optional<AXActiveWindowSemanticCapture> captureActiveWindow(Pid pid, const std::string& bundleId,
                                                                  std::int64_t maxElements,
                                                                  std::int64_t maxTextCharacters,
                                                                  std::int64_t maxCaptureDurationMs) override;

 private:
  PlatformPorts ports_;
};

}  // namespace zorvat
