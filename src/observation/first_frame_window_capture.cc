#include "observation/first_frame_window_capture.h"

#include <utility>

namespace zorvat {

void MacFirstScreenFrameOutput::stream(StreamSample sample) {
  if (!sample.valid || !sample.dataReady || !sample.image || sample.image->bytes.empty()) return;
  finish(std::move(sample.image));
}

void MacFirstScreenFrameOutput::nextFrame(MainLoop& loop, std::int64_t timeoutMillis, FrameDone done) {
  frame_.then(
      loop, timeoutMillis, [] { return std::optional<PixelImage>(); }, std::move(done));
  // The receiver may go before the frame is handed over (the stream lets go of it when stopped);
  // the race still ends with the frame or the time-out.
  frame_.detach();
}

void MacFirstScreenFrameOutput::finish(std::optional<PixelImage> image) {
  // A frame that comes before anyone waits is kept by the race until nextFrame asks for it.
  answerer_.offer(std::move(image));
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
