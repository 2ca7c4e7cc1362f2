#include "platform/linux/real_sleeper.h"

#include <cerrno>
#include <ctime>

namespace zorvat {

void RealSleeper::sleepMillis(std::int64_t millis) {
  if (millis <= 0) return;
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(millis / 1000);
  remaining.tv_nsec = static_cast<long>((millis % 1000) * 1'000'000);
  // An interrupted sleep goes on with what is left, so the pause is never cut short.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace zorvat
