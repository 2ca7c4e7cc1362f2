#pragma once
// The simulated desktop's window list and screen capture, read from the model: every window of a
// running application is on screen, the frontmost application's first; images are rendered from
// the window's elements and painted texts (sim_pixels.h); each window's capture script decides
// errors, delays, a move during the screenshot and what a stream delivers. Systems before major
// version 14 offer no one-shot screenshot. Without the screen-recording permission the window list
// and the shareable windows still answer, but every screenshot and stream is declined as the user
// declined it, so the helper's paths without pixels can be seen.

#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/main_loop.h"
#include "platform/screen_capture.h"
#include "platform/sim/sim_world.h"
#include "platform/window_list.h"

namespace zorvat {

namespace SimCaptureTrace {
inline constexpr std::string_view kScreenshot = "window_screenshot";
inline constexpr std::string_view kStreamStarted = "window_stream_started";
inline constexpr std::string_view kStreamStopped = "window_stream_stopped";
}  // namespace SimCaptureTrace

class SimWindowList final : public WindowListPort {
 public:
  explicit SimWindowList(SimWorld& world) : world_(world) {}
  std::vector<Json> onScreenWindows() override;

 private:
  SimWorld& world_;
};

class SimScreenCapture final : public ScreenCapturePort {
 public:
  // The first system that offers one-shot window screenshots.
  static constexpr std::int64_t kFirstScreenshotMajor = 14;
  // Error codes of the simulated capture service (negative, as the platform's are).
  static constexpr std::int64_t kErrorUserDeclined = -3801;
  static constexpr std::int64_t kErrorNoWindow = -3815;
  static constexpr std::int64_t kErrorUnsupported = -3816;
  static constexpr std::int64_t kErrorBadSize = -3817;

  explicit SimScreenCapture(SimWorld& world) : world_(world) {}
  ~SimScreenCapture() override;
  SimScreenCapture(const SimScreenCapture&) = delete;
  SimScreenCapture& operator=(const SimScreenCapture&) = delete;

  bool supportsWindowScreenshot() override;
  CaptureResult<std::vector<ShareableWindow>> shareableWindows() override;
  CaptureResult<PixelImage> windowScreenshot(std::uint32_t windowId,
                                             const CaptureConfiguration& configuration) override;
  CaptureResult<StreamId> startWindowStream(std::uint32_t windowId, const CaptureConfiguration& configuration,
                                            SampleHandler handler) override;
  void stopWindowStream(StreamId stream) override;

 private:
  struct Stream {
    std::uint32_t windowId = 0;
    CaptureConfiguration configuration;
    SampleHandler handler;
    std::vector<MainLoop::TimerId> timers;
  };
  void deliver(StreamId stream, SimStreamSample::Kind kind);

  SimWorld& world_;
  std::mutex mutex_;
  std::map<StreamId, Stream> streams_;
  StreamId nextStream_ = 1;
};

}  // namespace zorvat
