#pragma once
// The host's later asks about a screen task: a fresh capture of the window (plain, local-OCR or
// visual) and a local OCR of it. Each request ends in one answer. Main thread only.

#include <string>

#include "shell/capture_switches.h"
#include "wire/active_window_local_ocr_protocol.h"
#include "wire/event_sink.h"

namespace zorvat {

class ScreenTaskCapture {
 public:
  ScreenTaskCapture(const CaptureSwitches& switches, EventSink& events) : switches_(switches), events_(events) {}

  void recaptureScreenTask(const std::string& requestId, const std::string& challengeId,
                           const std::string& expectedBundleId, const std::string& expectedWindowRef,
                           bool localOcrRequired, bool visualCaptureRequired);
  void captureScreenTaskLocalOcr(const ActiveWindowLocalOcrCommand& command);

 private:
  const CaptureSwitches& switches_;
  EventSink& events_;
};

}  // namespace zorvat
