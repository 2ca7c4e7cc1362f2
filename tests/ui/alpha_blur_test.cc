/*
 * Blurs white squares drawn on a clear alpha plane in place, then checks edge softness, mirror
 * symmetry, total coverage and the sigmas that must change nothing.
 */
#include "ui/alpha_blur.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace zorvat {
namespace {

// Odd, so index 20 is an exact centre with 20 pixels on either side.
constexpr int kSide = 41;

// `to` is exclusive: square(10, 31) fills 10 to 30, centred on 20, which the mirror checks depend
// on.
std::vector<std::uint8_t> square(int from, int to) {
  std::vector<std::uint8_t> alpha(kSide * kSide, 0);
  for (int y = from; y < to; ++y) {
    for (int x = from; x < to; ++x) {
      alpha[y * kSide + x] = 255;
    }
  }
  return alpha;
}

TEST(AlphaBlurTest, SoftensEdgesSymmetricallyAndKeepsTheInterior) {
  std::vector<std::uint8_t> alpha = square(10, 31);
  blurAlpha(alpha.data(), kSide, kSide, kSide, 2);
  EXPECT_EQ(alpha[20 * kSide + 20], 255) << "far from every edge";
  EXPECT_EQ(alpha[0], 0) << "far outside";
  // Column 10 is the first one inside the square, so blurring must leave it partly covered.
  const int edge = alpha[20 * kSide + 10];
  EXPECT_GT(edge, 64);
  EXPECT_LT(edge, 192);
  // Mirror images blur alike: left against right, top against bottom.
  for (int d = 0; d < 20; ++d) {
    EXPECT_EQ(alpha[20 * kSide + d], alpha[20 * kSide + (kSide - 1 - d)]) << d;
    EXPECT_EQ(alpha[d * kSide + 20], alpha[(kSide - 1 - d) * kSide + 20]) << d;
  }
}

TEST(AlphaBlurTest, KeepsAboutAsMuchCoverageAsItSpreads) {
  // The 11-pixel square has 15 clear pixels around it, five sigmas at 3, so hardly any spread
  // reaches the border.
  std::vector<std::uint8_t> alpha = square(15, 26);
  const long before = std::accumulate(alpha.begin(), alpha.end(), 0L);
  blurAlpha(alpha.data(), kSide, kSide, kSide, 3);
  const long after = std::accumulate(alpha.begin(), alpha.end(), 0L);
  EXPECT_NEAR(static_cast<double>(after) / before, 1.0, 0.02);
}

TEST(AlphaBlurTest, NoBlurBelowHalfAPixelOrForNonsense) {
  const std::vector<std::uint8_t> original = square(10, 31);
  // NaN compares false with everything, so a plain `sigma < 0.5` test would not catch it.
  for (double sigma : {0.0, 0.4, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<std::uint8_t> alpha = original;
    blurAlpha(alpha.data(), kSide, kSide, kSide, sigma);
    EXPECT_EQ(alpha, original) << sigma;
  }
}

}  // namespace
}  // namespace zorvat
