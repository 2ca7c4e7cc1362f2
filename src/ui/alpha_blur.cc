#include "ui/alpha_blur.h"

#include <algorithm>
#include <cmath>

namespace zorvat {

namespace {

// One box blur of radius r along a line of `count` samples `step` apart; outside is transparent.
void boxBlurLine(std::uint8_t* line, int count, std::size_t step, int r, std::vector<std::uint32_t>& scratch) {
  scratch.resize(static_cast<std::size_t>(count) + 1);
  scratch[0] = 0;
  for (int i = 0; i < count; ++i) {
    scratch[static_cast<std::size_t>(i) + 1] = scratch[static_cast<std::size_t>(i)] + line[static_cast<std::size_t>(i) * step];
  }
  const std::uint32_t window = static_cast<std::uint32_t>(2 * r + 1);
  for (int i = 0; i < count; ++i) {
    const int lo = std::max(0, i - r);
    const int hi = std::min(count, i + r + 1);
    const std::uint32_t sum = scratch[static_cast<std::size_t>(hi)] - scratch[static_cast<std::size_t>(lo)];
    line[static_cast<std::size_t>(i) * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
  }
}

}  // namespace

void blurAlpha(std::vector<std::uint8_t>& alpha, int width, int height, std::size_t stride, double sigma) {
  if (!(sigma >= 0.5) || width <= 0 || height <= 0) {
    return;
  }
  // Three boxes of width w blur like a Gaussian of variance 3 (w^2 - 1) / 12.
  const double ideal = std::sqrt(4.0 * sigma * sigma + 1.0);
  const int r = std::max(1, static_cast<int>(std::lround((ideal - 1) / 2)));
  std::vector<std::uint32_t> scratch;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) {
      boxBlurLine(alpha.data() + static_cast<std::size_t>(y) * stride, width, 1, r, scratch);
    }
    for (int x = 0; x < width; ++x) {
      boxBlurLine(alpha.data() + x, height, stride, r, scratch);
    }
  }
}

}  // namespace zorvat
