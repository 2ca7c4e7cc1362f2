#pragma once
// Capture of single windows: the windows that may be shared, a one-shot screenshot of one window
// at a given pixel size, and a stream of its frames. Every call may fail with the platform's error.
// Geometry is in points in global display coordinates with the origin at the top-left corner of
// the main display, as the window list has it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/pixel_image.h"
#include "platform/workspace_apps.h"

namespace zorvat {

struct ScreenCaptureError {
  std::string operation;  // the call that failed, e.g. "shareable_content"
  std::int64_t code = 0;  // the platform's error code
  bool operator==(const ScreenCaptureError&) const = default;
};

template <class T>
using CaptureResult = Result<T, ScreenCaptureError>;

struct ShareableWindow {
  std::uint32_t windowId = 0;    // the window server's number
  std::optional<Pid> owningPid;  // none when the window has no owning application
  Rect frame;
  bool operator==(const ShareableWindow&) const = default;
};

// What a screenshot or a stream delivers: the size in pixels the window is scaled to, and the
// stream's pacing.
struct CaptureConfiguration {
  std::int64_t width = 1;   // pixels, at least 1
  std::int64_t height = 1;  // pixels, at least 1
  bool showsCursor = false;
  bool ignoresShadows = false;  // of a single window
  std::int64_t queueDepth = 3;  // frames the stream buffers
  // The shortest time between two frames of a stream: value / timescale seconds.
  std::int64_t minimumFrameIntervalValue = 1;
  std::int64_t minimumFrameIntervalTimescale = 60;
  bool operator==(const CaptureConfiguration&) const = default;
};

// One sample a stream delivers. Only a valid sample whose data is ready and that carries an image
// is a usable frame.
struct StreamSample {
  bool valid = true;
  bool dataReady = true;
  std::optional<PixelImage> image;
};

class ScreenCapturePort {
 public:
  using StreamId = std::uint64_t;  // never 0
  // Called on the stream's own serial queue, one sample at a time, until the stream is stopped.
  using SampleHandler = std::function<void(StreamSample sample)>;

  virtual ~ScreenCapturePort() = default;

  // Whether this system offers one-shot window screenshots (streams exist on every system).
  virtual bool supportsWindowScreenshot() = 0;
  // The windows that may be captured, desktop windows excluded, on-screen ones only. Blocks until
  // the system answers; thread-safe.
  virtual CaptureResult<std::vector<ShareableWindow>> shareableWindows() = 0;
  // One image of a single window, independent of its desktop, at the configured size. Blocks until
  // the system answers; thread-safe. Fails where supportsWindowScreenshot() is false.
  virtual CaptureResult<PixelImage> windowScreenshot(std::uint32_t windowId,
                                                     const CaptureConfiguration& configuration) = 0;
  // Starts a stream of one window's frames; samples go to handler until stopWindowStream.
  virtual CaptureResult<StreamId> startWindowStream(std::uint32_t windowId, const CaptureConfiguration& configuration,
                                                    SampleHandler handler) = 0;
  // Stops a stream: no sample reaches its handler after this returns. Unknown ids are ignored.
  virtual void stopWindowStream(StreamId stream) = 0;
};

}  // namespace zorvat
