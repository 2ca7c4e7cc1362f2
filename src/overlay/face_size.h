#pragma once
// The overlay panel's size for each face, in points: the controller sizes its panel by these, and
// the faces fill what they are given.

#include <algorithm>
#include <cstddef>

#include "platform/geometry.h"

namespace zorvat {

inline constexpr Size kThinkingFaceSize{176, 44};
inline constexpr Size kErrorFaceSize{260, 64};
inline constexpr Size kReviewFaceSize{540, 470};

// Reply pills: 130 points a pill and 32 more, between 240 and 440 wide, 56 high.
constexpr Size candidatesFaceSize(std::size_t count) {
  const double width = static_cast<double>(std::min<std::size_t>(count, 100)) * 130 + 32;
  return {std::clamp(width, 240.0, 440.0), 56};
}

}  // namespace zorvat
