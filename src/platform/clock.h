#pragma once
// All time the helper reads comes from here.

#include <cstdint>

namespace zorvat {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since boot, in nanoseconds.
  virtual std::int64_t uptimeNanos() const = 0;
  // Wall-clock time since the Unix epoch, in milliseconds (floored).
  virtual std::int64_t wallMillis() const = 0;

  std::int64_t uptimeMillis() const { return uptimeNanos() / 1'000'000; }
};

}  // namespace zorvat
