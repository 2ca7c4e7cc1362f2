#include "platform/png_encoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

namespace zorvat {
namespace {

// Fixed settings, so the bytes depend only on the pixels (and the zlib build). A window's pixels
// repeat from row to row: the Up filter with zlib's fast level 3 gives files about as small as
// libpng's defaults (every filter tried per row, level 6) in about half the time, which matters
// inside a screenshot's two-second budget.
constexpr int kCompressionLevel = 3;

struct WriteState {
  std::vector<std::uint8_t>* out = nullptr;
  std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
  bool tooLarge = false;
  char message[160] = {};
};

WriteState& stateOf(png_structp png) { return *static_cast<WriteState*>(png_get_error_ptr(png)); }

// libpng's own handlers print to standard error; ours keep the message and leave through the
// jump buffer, as libpng requires of an error handler.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
  WriteState& state = stateOf(png);
  std::strncpy(state.message, message != nullptr ? message : "", sizeof state.message - 1);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
  WriteState& state = stateOf(png);
  if (length > state.maxBytes - state.out->size()) {
    state.tooLarge = true;
    png_error(png, "byte limit");
  }
  // No C++ exception may cross libpng's C frames.
  try {
    state.out->insert(state.out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void onFlush(png_structp) {}

// Straight alpha from premultiplied: the rounding Cairo's own PNG writer uses.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

void convertRow(const PixelImageView& image, int y, std::uint8_t* row) {
  const std::uint8_t* source = image.data + static_cast<std::size_t>(y) * image.stride;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  if (image.format == PixelFormat::rgba8) {
    std::memcpy(row, source, rowBytes);
    return;
  }
  for (std::size_t i = 0; i < rowBytes; i += 4) {
    std::uint32_t pixel;
    std::memcpy(&pixel, source + i, sizeof pixel);
    const std::uint32_t alpha = pixel >> 24;
    const std::uint32_t red = (pixel >> 16) & 0xff;
    const std::uint32_t green = (pixel >> 8) & 0xff;
    const std::uint32_t blue = pixel & 0xff;
    if (alpha == 0) {
      std::memset(row + i, 0, 4);
    } else if (alpha == 255) {
      row[i] = static_cast<std::uint8_t>(red);
      row[i + 1] = static_cast<std::uint8_t>(green);
      row[i + 2] = static_cast<std::uint8_t>(blue);
      row[i + 3] = 255;
    } else {
      row[i] = unpremultiply(red, alpha);
      row[i + 1] = unpremultiply(green, alpha);
      row[i + 2] = unpremultiply(blue, alpha);
      row[i + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
}

void writeImage(png_structp png, png_infop info, const PixelImageView& image, std::uint8_t* row) {
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    convertRow(image, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
}

// libpng reports errors by longjmp to here: this frame holds nothing with a destructor, and the
// work is in a callee so no local of this frame is live across the jump.
bool writeGuarded(png_structp png, png_infop info, const PixelImageView& image, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  writeImage(png, info, image, row);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>, PngEncodeError> encodePng(const PixelImageView& image,
                                                            const PngEncodeOptions& options) {
  if (!image.isWellFormed()) {
    return Failure(PngEncodeError{PngEncodeError::Kind::invalidImage, "no pixels, empty size or narrow stride"});
  }
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 4);
  WriteState state;
  state.out = &out;
  if (options.maxBytes) state.maxBytes = *options.maxBytes;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
  if (png == nullptr) return Failure(PngEncodeError{PngEncodeError::Kind::encoder, "png_create_write_struct"});
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Failure(PngEncodeError{PngEncodeError::Kind::encoder, "png_create_info_struct"});
  }
  png_set_write_fn(png, &state, onWrite, onFlush);
  const bool written = writeGuarded(png, info, image, row.data());
  png_destroy_write_struct(&png, &info);

  if (state.tooLarge) return Failure(PngEncodeError{PngEncodeError::Kind::tooLarge, "over the byte limit"});
  if (!written) return Failure(PngEncodeError{PngEncodeError::Kind::encoder, state.message});
  return out;
}

}  // namespace zorvat
