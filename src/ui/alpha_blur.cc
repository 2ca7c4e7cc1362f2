#include "ui/alpha_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvat {

namespace {

// Division by the window as a multiplication in 16.16 fixed point, which vectorises; off by at
// most one from the exact average for windows below 257.
struct Averager {
  std::uint32_t reciprocal;
  explicit Averager(std::uint32_t window) : reciprocal((65536 + window / 2) / window) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (sum * reciprocal + 32768) >> 16));
  }
};

// One box blur of radius r along each row; outside the image is transparent.
void blurRows(std::uint8_t* alpha, int width, int height, std::size_t stride, int r, std::vector<std::uint8_t>& line) {
  const Averager average(static_cast<std::uint32_t>(2 * r + 1));
  line.resize(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = alpha + static_cast<std::size_t>(y) * stride;
    std::copy_n(row, width, line.begin());
    std::uint32_t sum = 0;
    for (int x = 0; x < std::min(r, width); ++x) {
      sum += line[static_cast<std::size_t>(x)];
    }
    for (int x = 0; x < width; ++x) {
      if (x + r < width) {
        sum += line[static_cast<std::size_t>(x + r)];
      }
      row[x] = average(sum);
      if (x - r >= 0) {
        sum -= line[static_cast<std::size_t>(x - r)];
      }
    }
  }
}

// One box blur of radius r down each column, a row at a time so memory is read in order.
void blurColumns(std::uint8_t* alpha, int width, int height, std::size_t stride, int r,
                 std::vector<std::uint8_t>& source, std::vector<std::uint32_t>& sums) {
  const Averager average(static_cast<std::uint32_t>(2 * r + 1));
  source.assign(alpha, alpha + stride * static_cast<std::size_t>(height));
  sums.assign(static_cast<std::size_t>(width), 0);
  const auto rowOf = [&](int y) { return source.data() + static_cast<std::size_t>(y) * stride; };
  for (int y = 0; y < std::min(r, height); ++y) {
    const std::uint8_t* row = rowOf(y);
    for (int x = 0; x < width; ++x) {
      sums[static_cast<std::size_t>(x)] += row[x];
    }
  }
  for (int y = 0; y < height; ++y) {
    if (y + r < height) {
      const std::uint8_t* entering = rowOf(y + r);
      for (int x = 0; x < width; ++x) {
        sums[static_cast<std::size_t>(x)] += entering[x];
      }
    }
    std::uint8_t* out = alpha + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      out[x] = average(sums[static_cast<std::size_t>(x)]);
    }
    if (y - r >= 0) {
      const std::uint8_t* leaving = rowOf(y - r);
      for (int x = 0; x < width; ++x) {
        sums[static_cast<std::size_t>(x)] -= leaving[x];
      }
    }
  }
}

}  // namespace

void blurAlpha(std::uint8_t* alpha, int width, int height, std::size_t stride, double sigma) {
  if (!(sigma >= 0.5) || width <= 0 || height <= 0) {
    return;
  }
  // Three boxes of width w blur like a Gaussian of variance 3 (w^2 - 1) / 12.
  const double ideal = std::sqrt(4.0 * sigma * sigma + 1.0);
  const int r = std::max(1, static_cast<int>(std::lround((ideal - 1) / 2)));
  std::vector<std::uint8_t> line;
  std::vector<std::uint8_t> source;
  std::vector<std::uint32_t> sums;
  for (int pass = 0; pass < 3; ++pass) {
    blurRows(alpha, width, height, stride, r, line);
  }
  for (int pass = 0; pass < 3; ++pass) {
    blurColumns(alpha, width, height, stride, r, source, sums);
  }
}

}  // namespace zorvat
