#pragma once
// The host's later asks about a screen task: a fresh capture of the window (plain, local-OCR or
// visual) and a local OCR of it. Each request ends in exactly one answer, which either carries the
// capture or says in one code why there is none. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/screens.h"
#include "platform/workspace_apps.h"
#include "shell/capture_switches.h"
#include "shell/trigger_captures.h"
#include "wire/active_window_local_ocr_protocol.h"
#include "wire/event_sink.h"

namespace zorvat {

class ScreenActionDockPanel;

class ScreenTaskCapture {
 public:
  struct Ports {
    WorkspaceAppsPort& workspaceApps;
    ScreensPort& screens;
    const Clock& clock;
  };

  // The local OCR of a granted window: done gets the observation object or a failure code, once,
  // on the main loop.
  using LocalOcrDone = std::function<void(std::optional<Json> observation, std::optional<std::string> failureCode)>;
  using LocalOcr = std::function<void(const ActiveWindowLocalOcrCommand& command, LocalOcrDone done)>;

  ScreenTaskCapture(Ports ports, const CaptureSwitches& switches, TriggerCaptures& captures,
                    ScreenActionDockPanel& dock, EventSink& events)
      : ports_(ports), switches_(switches), captures_(captures), dock_(dock), events_(events) {}
  ScreenTaskCapture(const ScreenTaskCapture&) = delete;
  ScreenTaskCapture& operator=(const ScreenTaskCapture&) = delete;

  void recaptureScreenTask(const std::string& requestId, const std::string& challengeId,
                           const std::string& expectedBundleId, const std::string& expectedWindowRef,
                           bool localOcrRequired, bool visualCaptureRequired);
  void captureScreenTaskLocalOcr(const ActiveWindowLocalOcrCommand& command);

  // Where the local OCR comes from; without one the capture cannot be made ("capture_failed").
  void setLocalOcr(LocalOcr localOcr) { localOcr_ = std::move(localOcr); }

 private:
  Ports ports_;
  const CaptureSwitches& switches_;
  TriggerCaptures& captures_;
  ScreenActionDockPanel& dock_;
  EventSink& events_;
  LocalOcr localOcr_;
};

}  // namespace zorvat
