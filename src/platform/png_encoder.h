#pragma once
// PNG encoding of pixel images (captured windows). The same pixels always give the same bytes (fixed
// compression settings, no time or text chunks), so a fingerprint of the PNG identifies the image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/pixel_image.h"

namespace zorvat {

struct PngEncodeError {
  enum class Kind {
    invalidImage,  // no pixels, a dimension not positive or a stride too narrow
    tooLarge,      // the PNG would exceed the byte limit asked for
    encoder,       // libpng refused
  };
  Kind kind = Kind::encoder;
  std::string detail;
};

struct PngEncodeOptions {
  // When set, encoding stops as soon as the PNG grows past this many bytes (tooLarge), so an
  // image that cannot be sent costs no more than the limit.
  std::optional<std::size_t> maxBytes;
};

// An 8-bit RGBA PNG (colour type 6, non-interlaced) of the image; premultiplied pixels are
// converted back to straight alpha first.
Result<std::vector<std::uint8_t>, PngEncodeError> encodePng(const PixelImageView& image,
                                                            const PngEncodeOptions& options = {});

}  // namespace zorvat
