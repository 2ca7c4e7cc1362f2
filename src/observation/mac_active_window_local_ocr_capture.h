#pragma once
// The text of the granted window, read on this machine: the grant must be current, neither the
// host's observation nor a fresh semantic capture may have found secure content or private mode,
// and the window must be the very window the host observed, before the image and again after it.
// One still image at one pixel per point (fewer for a window longer than 4096 points), from a
// one-shot screenshot or, on older systems, the first frame of a stream; its text is recognised
// on a worker. Only text, boxes and confidences leave; the image is not kept.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "observation/active_window_semantic_capture.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/permissions_port.h"
#include "platform/screen_capture.h"
#include "platform/text_recognizer.h"
#include "platform/worker_pool.h"
#include "platform/workspace_apps.h"
#include "wire/active_window_local_ocr_observation.h"
#include "wire/active_window_local_ocr_protocol.h"

namespace zorvat {

namespace LocalOcrFailureCode {
inline constexpr std::string_view kStaleGrant = "stale_grant";
inline constexpr std::string_view kSecureSurface = "secure_surface";
inline constexpr std::string_view kWindowChanged = "window_changed";
inline constexpr std::string_view kCaptureFailed = "capture_failed";
inline constexpr std::string_view kOcrFailed = "ocr_failed";
inline constexpr std::string_view kEmptyOcr = "empty_ocr";
}  // namespace LocalOcrFailureCode

// Either one or more recognised blocks in recognition order, or a failure code.
struct MacActiveWindowLocalOcrCaptureResult {
  std::vector<ActiveWindowLocalOcrBlock> blocks;  // captured: never empty
  std::optional<std::string> failureCode;         // failed: one of LocalOcrFailureCode

  static MacActiveWindowLocalOcrCaptureResult captured(std::vector<ActiveWindowLocalOcrBlock> blocks) {
    return {std::move(blocks), std::nullopt};
  }
  static MacActiveWindowLocalOcrCaptureResult failed(std::string_view code) { return {{}, std::string(code)}; }
  bool operator==(const MacActiveWindowLocalOcrCaptureResult&) const = default;
};

namespace MacActiveWindowLocalOcrCapture {

// The window the host observed and the window found now are the same when every edge and extent
// differs by at most this many points.
inline constexpr double kGeometryTolerance = 1.0;
inline constexpr double kMaxImageSide = 4096;
// Text lower than this share of the image's height is not read: at that size it is noise, not text.
inline constexpr double kMinimumTextHeight = 0.005;
// Pixels per inch of an image at one pixel per point.
inline constexpr double kPointsPerInch = 72;

// The wall clock in milliseconds since the epoch, read afresh at each check of the grant.
using WallClock = std::function<std::int64_t()>;
using Done = std::function<void(MacActiveWindowLocalOcrCaptureResult)>;

// What a capture reads: the semantic capture's ports, the window images, the recogniser, the
// workers the images are taken and read on and the main loop the answer comes back to.
struct Ports {
  // The ports of this name in a wider record (the platform's, a caller's own).
  template <typename Wider>
  static Ports of(const Wider& ports) {
    return {
        .permissions = ports.permissions,
        .workspaceApps = ports.workspaceApps,
        .accessibility = ports.accessibility,
        .clock = ports.clock,
        .screenCapture = ports.screenCapture,
        .textRecognizer = ports.textRecognizer,
        .workers = ports.workers,
        .loop = ports.loop,
    };
  }

  PermissionsPort& permissions;
  WorkspaceAppsPort& workspaceApps;
  AccessibilityPort& accessibility;
  const Clock& clock;
  ScreenCapturePort& screenCapture;
  TextRecognizerPort& textRecognizer;
  WorkerPool& workers;
  MainLoop& loop;
};

// The captures an owner has under way; destroying it cancels them: no answer comes, and a worker
// still taking or reading an image lets go of it when it returns. Main thread.
class Captures {
 public:
  explicit Captures(Ports ports);
  ~Captures();
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;

  // The semantic captures and the checks run on the main thread; the shareable windows, the
  // screenshot and the recognition on a worker, the stream on its own queue (its frame is then
  // recognised on a worker). Only the recognised lines come back to the main loop. done runs
  // exactly once, on the main loop, unless the captures go first.
  void capture(const ActiveWindowLocalOcrCommand& command, WallClock now, Done done);
  // Captures whose answer has not run yet.
  std::size_t running() const { return runs_.size(); }

 private:
  class Run;
  Ports ports_;
  std::list<std::unique_ptr<Run>> runs_;
  OwnedTasks tasks_;
};

// The image size: the frame's point size rounded up, at most one pixel per point, the longer side
// at most 4096 pixels.
CaptureConfiguration screenshotConfiguration(const Rect& windowFrame);
bool framesMatch(const Rect& a, const Rect& b);
// The recognised lines as blocks inside the window: trimmed texts, boxes placed on windowBounds,
// at most 128 blocks and 32,000 characters in all.
std::vector<ActiveWindowLocalOcrBlock> blocksFromLines(const std::vector<RecognizedTextLine>& lines,
                                                       const Rect& windowBounds);

}  // namespace MacActiveWindowLocalOcrCapture

}  // namespace zorvat
