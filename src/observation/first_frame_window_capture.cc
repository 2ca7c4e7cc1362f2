#include "observation/first_frame_window_capture.h"

#include <utility>

namespace zorvat {

void MacFirstScreenFrameOutput::stream(StreamSample sample) {
  if (!sample.valid || !sample.dataReady || !sample.image || sample.image->bytes.empty()) return;
  finish(std::move(sample.image));
}

void MacFirstScreenFrameOutput::nextFrame(MainLoop& loop, std::int64_t timeoutMillis, FrameDone done) {
  // The frame may come from the stream's queue: the caller hears of it on the main loop.
  FrameDone onLoop = [&loop, done = std::move(done)](std::optional<PixelImage> image) mutable {
    loop.post([done = std::move(done), image = std::move(image)]() mutable { done(std::move(image)); });
  };
  {
    std::unique_lock guard(lock_);
    if (completed_) {
      std::optional<PixelImage> parked = std::exchange(completedImage_, std::nullopt);
      guard.unlock();
      onLoop(std::move(parked));
      return;
    }
    continuation_ = std::move(onLoop);
  }
  // The time-out does not keep the receiver alive: once the capture is over it has nothing to end.
  std::weak_ptr<MacFirstScreenFrameOutput> weak = weak_from_this();
  loop.after(timeoutMillis, [weak] {
    if (auto receiver = weak.lock()) receiver->finish(std::nullopt);
  });
}

void MacFirstScreenFrameOutput::finish(std::optional<PixelImage> image) {
  FrameDone taken;
  {
    std::lock_guard guard(lock_);
    if (completed_) return;
    completed_ = true;
    taken = std::exchange(continuation_, nullptr);
    if (!taken) completedImage_ = std::move(image);
  }
  if (taken) taken(std::move(image));
}

namespace MacActiveWindowLocalOcrCapture {

void captureFirstFrame(ScreenCapturePort& capture, MainLoop& loop, std::uint32_t windowId,
                       const CaptureConfiguration& configuration, FirstFrameDone done) {
  auto receiver = std::make_shared<MacFirstScreenFrameOutput>();
  CaptureResult<ScreenCapturePort::StreamId> stream = capture.startWindowStream(
      windowId, configuration, [receiver](StreamSample sample) { receiver->stream(std::move(sample)); });
  if (!stream) {
    loop.post([done = std::move(done), error = stream.error()] { done(Failure(error)); });
    return;
  }
  receiver->nextFrame(loop, kFirstFrameTimeoutMillis,
                      [&capture, id = *stream, done = std::move(done)](std::optional<PixelImage> frame) {
                        capture.stopWindowStream(id);
                        done(std::move(frame));
                      });
}

}  // namespace MacActiveWindowLocalOcrCapture

}  // namespace zorvat
