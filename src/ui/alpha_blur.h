#pragma once
// The blur of a shadow: an approximately Gaussian blur of an 8-bit alpha mask, three box blurs
// each way, in integers, so the same mask always gives the same bytes.

#include <cstddef>
#include <cstdint>

namespace zorvat {

// Blurs `alpha` (rows of `width` bytes, `stride` apart) in place with a standard deviation of
// `sigma` pixels; a sigma below half a pixel leaves it unchanged.
void blurAlpha(std::uint8_t* alpha, int width, int height, std::size_t stride, double sigma);

}  // namespace zorvat
