#include "platform/linux/real_clock.h"

#include <time.h>

#include "base/timestamp.h"

namespace zorvat {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t readNanos(clockid_t id) {
  timespec now{};
  // Both clocks always exist on Linux; a failure would leave the zeroed value.
  clock_gettime(id, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

}  // namespace

std::int64_t RealClock::uptimeNanos() const { return readNanos(CLOCK_MONOTONIC); }

std::int64_t RealClock::wallMillis() const {
  // Floor division keeps times before 1970 on the earlier millisecond.
  return floorToMillis(readNanos(CLOCK_REALTIME), 1'000'000);
}

}  // namespace zorvat
