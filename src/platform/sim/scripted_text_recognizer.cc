/*
 * Records a copy of the image it is asked about, runs the test's hook, then answers from the
 * scripted queue.
 */
#include "platform/sim/scripted_text_recognizer.h"

#include <cstring>

namespace zorvat {

ScriptedTextRecognizer::Answer ScriptedTextRecognizer::recognizeTextLines(const PixelImageView& image,
                                                                          int pixelsPerInch) {
  Request request{{image.width, image.height, 0, image.format, {}}, pixelsPerInch};
  if (image.isWellFormed()) {
    // Rows are packed at four bytes a pixel: a 10-pixel-wide image with stride 64 is stored with
    // stride 40.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    request.image.stride = rowBytes;
    request.image.bytes.resize(rowBytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      std::memcpy(&request.image.bytes[rowBytes * static_cast<std::size_t>(y)],
                  image.data + image.stride * static_cast<std::size_t>(y), rowBytes);
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // Runs with the mutex free, so the hook may call answer() and still affect this call.
  if (during_) during_();
  if (!image.isWellFormed()) {
    return Failure(
        TextRecognitionError{TextRecognitionError::Kind::invalidImage, "no pixels, empty size or narrow stride"});
  }
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return std::vector<RecognizedTextLine>{};
  Answer next = answers_.front();
  // With A and B scripted, three calls get A, B, B.
  if (answers_.size() > 1) answers_.pop_front();
  return next;
}

}  // namespace zorvat
