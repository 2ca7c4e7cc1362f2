#pragma once
// A still image of one window taken as the first frame of a short stream, for systems without
// one-shot window screenshots. The receiver hands the first usable frame over exactly once,
// whether it arrives before or after the capture starts waiting, and whether the frame or the
// time-out comes first.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/first_answer.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/screen_capture.h"

namespace zorvat {

// Receives a stream's samples on the stream's own queue. Shared by the stream and the waiting
// capture; the race between the frame and the time-out goes with it.
class MacFirstScreenFrameOutput {
 public:
  using FrameDone = std::function<void(std::optional<PixelImage>)>;

  // The stream's sample handler: the first usable sample completes the receiver, later ones and
  // unusable ones (not valid, data not ready, no image) change nothing.
  void stream(StreamSample sample);
  // Hands over the first frame: at once when one is already parked (or the time-out already came),
  // else when it arrives, or none when timeoutMillis pass first. done runs exactly once, on the
  // main loop, unless the receiver goes first. Once per receiver.
  void nextFrame(MainLoop& loop, std::int64_t timeoutMillis, FrameDone done);
  // Completes the receiver with an image or none; only the first call counts. Any thread.
  void finish(std::optional<PixelImage> image);

 private:
  FirstAnswer<std::optional<PixelImage>> frame_;
  const FirstAnswer<std::optional<PixelImage>>::Answerer answerer_ = frame_.answerer();
};

namespace MacActiveWindowLocalOcrCapture {

inline constexpr std::int64_t kFirstFrameTimeoutMillis = 2000;

// The stream could not start (its error), or the first frame within two seconds (none when none
// came).
using FirstFrameDone = std::function<void(CaptureResult<std::optional<PixelImage>>)>;

// Starts a stream of the window with the configuration, waits at most two seconds for its first
// usable frame, stops the stream and hands the frame over. Main thread; done runs on the main
// loop, exactly once, unless the capture is destroyed first: then the stream is stopped and done
// never runs.
class FirstFrameCapture {
 public:
  FirstFrameCapture(ScreenCapturePort& capture, MainLoop& loop, std::uint32_t windowId,
                    const CaptureConfiguration& configuration, FirstFrameDone done);
  ~FirstFrameCapture();
  FirstFrameCapture(const FirstFrameCapture&) = delete;
  FirstFrameCapture& operator=(const FirstFrameCapture&) = delete;

 private:
  void stopStream();

  ScreenCapturePort& capture_;
  // Shared with the stream, which lets go of it when stopped.
  std::shared_ptr<MacFirstScreenFrameOutput> receiver_ = std::make_shared<MacFirstScreenFrameOutput>();
  std::optional<ScreenCapturePort::StreamId> stream_;  // until stopped
  OwnedTasks tasks_;
};

}  // namespace MacActiveWindowLocalOcrCapture

}  // namespace zorvat
