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
}

void MacFirstScreenFrameOutput::finish(std::optional<PixelImage> image) {
  // A frame that comes before anyone waits is kept by the race until nextFrame asks for it.
  answerer_.offer(std::move(image));
}

namespace MacActiveWindowLocalOcrCapture {

FirstFrameCapture::FirstFrameCapture(ScreenCapturePort& capture, MainLoop& loop, std::uint32_t windowId,
                                     const CaptureConfiguration& configuration, FirstFrameDone done)
    : capture_(capture), tasks_(loop) {
  CaptureResult<ScreenCapturePort::StreamId> stream = capture.startWindowStream(
      windowId, configuration, [receiver = receiver_](StreamSample sample) { receiver->stream(std::move(sample)); });
  if (!stream) {
    tasks_.post([done = std::move(done), error = stream.error()] { done(Failure(error)); });
    return;
  }
  stream_ = *stream;
  receiver_->nextFrame(loop, kFirstFrameTimeoutMillis,
                       tasks_.guard([this, done = std::move(done)](std::optional<PixelImage> frame) {
                         stopStream();
                         done(std::move(frame));
                       }));
}

FirstFrameCapture::~FirstFrameCapture() { stopStream(); }

void FirstFrameCapture::stopStream() {
  if (stream_) capture_.stopWindowStream(*std::exchange(stream_, std::nullopt));
}

}  // namespace MacActiveWindowLocalOcrCapture

}  // namespace zorvat
