#pragma once
// What the capture triggers read of the frontmost application, behind one seam: the window
// screenshot, the conversation capture, the input-composition check, the paste-destination
// snapshot and the semantic capture of the active window. The process wires the observation
// readers in (observation_trigger_captures.h); tests script each answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "observation/ax_context_types.h"
#include "observation/paste_destination_snapshot.h"
#include "platform/workspace_apps.h"
#include "wire/ax_active_window_semantic_capture.h"
#include "wire/mac_active_window_screenshot.h"

namespace zorvat {

// The most characters of conversation or destination context a capture trigger reads.
inline constexpr std::int64_t kMaxContextChars = 4000;

class TriggerCaptures {
 public:
  using ScreenshotDone = std::function<void(std::optional<MacActiveWindowScreenshot>)>;

  virtual ~TriggerCaptures() = default;

  // A screenshot of the application's active window, or none (a refused surface, no capture on
  // this system). Started on the main thread; done runs once, on the main loop, within the
  // screenshot's own time limit.
  virtual void captureScreenshot(Pid pid, const std::string& bundleId, std::int64_t nowWallMillis,
                                 ScreenshotDone done) = 0;
  // The visible conversation of the application, read by the deadline (the clock's uptimeNanos),
  // or none when the whole capture could not be read by then. Runs on a worker; thread-safe; holds
  // its thread until the deadline at most, however slowly the application answers.
  virtual std::optional<AXContextReader::ContextCapture> contextCaptureForApp(Pid pid, std::int64_t maxChars,
                                                                              std::int64_t deadlineNanos) = 0;
  // Whether the application is in the middle of an input-method composition. Main thread.
  virtual bool hasActiveInputComposition(Pid pid) = 0;
  // The paste destination the application shows now, read by deadlineNanos (the clock's
  // uptimeNanos), which the caller may share with looks of its own. Main thread.
  virtual AXContextReader::FinalPasteSnapshot finalPasteSnapshotForApp(Pid pid, const std::string& bundleId,
                                                                       std::int64_t maxChars,
                                                                       std::int64_t deadlineNanos) = 0;
  // The semantic snapshot of the active window within its limits, or none. Main thread.
  virtual std::optional<AXActiveWindowSemanticCapture> captureActiveWindow(Pid pid, const std::string& bundleId,
                                                                           std::int64_t maxElements,
                                                                           std::int64_t maxTextCharacters,
                                                                           std::int64_t maxCaptureDurationMs) = 0;
};

}  // namespace zorvat
