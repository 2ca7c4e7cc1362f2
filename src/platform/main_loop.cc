/*
 * Timer arithmetic that saturates at the 64-bit nanosecond limit instead of overflowing.
 */
#include "platform/main_loop.h"

#include <algorithm>
#include <limits>

namespace zorvat {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::int64_t MainLoop::dueAfter(std::int64_t nowNanos, std::int64_t millis) {
  // Dividing the remaining room avoids the overflowing product: with 5,500,000 ns left, 5 ms fits
  // and 6 saturates.
  if (millis > (kMaxNanos - nowNanos) / kNanosPerMilli) {
    return kMaxNanos;
  }
  return nowNanos + millis * kNanosPerMilli;
}

std::int64_t MainLoop::repeatIntervalMillis(std::int64_t intervalMillis) {
  return std::clamp<std::int64_t>(intervalMillis, 1, kMaxNanos / kNanosPerMilli);
}

}  // namespace zorvat
