#pragma once
// Where two pictures of one panel differ: the test's way to see what a change drew, and where.

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/geometry.h"
#include "platform/pixel_image.h"

namespace zorvat::testsupport {

// Where two pictures of one size, drawn at `scale` pixels per point, differ within `within`
// (points): the bounding box in points, none when they are the same there.
inline std::optional<Rect> pictureDifference(const PixelImage& a, const PixelImage& b, const Rect& within,
                                             double scale = 2) {
  int left = a.width, top = a.height, right = -1, bottom = -1;
  const int x0 = std::max(0, static_cast<int>(within.x * scale)), y0 = std::max(0, static_cast<int>(within.y * scale));
  const int x1 = std::min(a.width, static_cast<int>((within.x + within.width) * scale));
  const int y1 = std::min(a.height, static_cast<int>((within.y + within.height) * scale));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * a.stride + static_cast<std::size_t>(x) * 4;
      if (std::equal(&a.bytes[at], &a.bytes[at + 4], &b.bytes[at])) continue;
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Rect{left / scale, top / scale, (right + 1 - left) / scale, (bottom + 1 - top) / scale};
}

}  // namespace zorvat::testsupport
