#pragma once
// The platform's text recogniser: finds the lines of text in an image.

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/pixel_image.h"

namespace zorvat {

// One recognised line of text.
struct RecognizedTextLine {
  std::string text;  // valid UTF-8, as recognised (not trimmed)
  // Where the line lies, normalised to the image: 0 to 1 on both axes, origin at the image's
  // bottom-left corner, y growing upwards (the top row of pixels ends at y = 1).
  Rect box;
  double confidence = 0;  // 0 to 1
  bool operator==(const RecognizedTextLine&) const = default;
};

struct TextRecognitionError {
  enum class Kind {
    invalidImage,  // no pixels or a dimension not positive
    unavailable,   // the recogniser or its language data could not be loaded or initialised
    recognition,   // the recogniser failed on this image
  };
  Kind kind = Kind::recognition;
  std::string detail;  // for diagnostics only
};

class TextRecognizerPort {
 public:
  virtual ~TextRecognizerPort() = default;
  // The image's text lines in reading order. pixelsPerInch is the image's resolution at its
  // source (a screenshot at one pixel per point: 72 times the scale). An image without text gives
  // an empty list, not an error. Synchronous: blocks the caller while it works. Thread-safe: called
  // on a worker, never on the main thread.
  virtual Result<std::vector<RecognizedTextLine>, TextRecognitionError> recognizeTextLines(const PixelImageView& image,
                                                                                           int pixelsPerInch) = 0;
};

}  // namespace zorvat
