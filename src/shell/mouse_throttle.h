#pragma once
// The debounce of a capture trigger: a trigger less than the minimum interval after the last
// accepted one is refused, and a refusal does not move the last accepted time. Main thread only.

#include <cstdint>
#include <optional>

namespace zorvat {

// The least time between two accepted triggers of the capture hotkeys.
inline constexpr std::int64_t kThrottleMs = 120;

class MouseThrottle {
 public:
  explicit MouseThrottle(std::int64_t minIntervalMs) : minIntervalMs_(minIntervalMs) {}

  bool accept(std::int64_t nowMs) {
    if (lastAcceptedMs_ && nowMs - *lastAcceptedMs_ < minIntervalMs_) return false;
    lastAcceptedMs_ = nowMs;
    return true;
  }

  std::int64_t minIntervalMs() const { return minIntervalMs_; }
  std::optional<std::int64_t> lastAcceptedMs() const { return lastAcceptedMs_; }

 private:
  std::int64_t minIntervalMs_;
  std::optional<std::int64_t> lastAcceptedMs_;
};

}  // namespace zorvat
