#pragma once
// Window pixels as captured images hold them: rows of 32-bit pixels, top row first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvat {

enum class PixelFormat {
  // Bytes R, G, B, A in memory, straight (not premultiplied) alpha.
  rgba8,
  // Cairo's ARGB32: one native-endian 32-bit word per pixel, alpha in the high byte, colour
  // premultiplied by alpha (bytes B, G, R, A on a little-endian machine).
  cairoArgb32,
};

// A look at pixels owned elsewhere; valid while the owner is.
struct PixelImageView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next, at least width * 4
  PixelFormat format = PixelFormat::rgba8;

  // Dimensions positive, stride wide enough, data present.
  bool isWellFormed() const {
    return data != nullptr && width > 0 && height > 0 && stride / 4 >= static_cast<std::size_t>(width);
  }
};

// An image that owns its pixels.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::rgba8;
  std::vector<std::uint8_t> bytes;  // stride * height

  PixelImageView view() const { return {bytes.data(), width, height, stride, format}; }
};

}  // namespace zorvat
