#pragma once
// The thread's own sleep, resumed after a signal until the whole pause has passed.

#include "platform/sleeper.h"

namespace zorvat {

class RealSleeper final : public SleeperPort {
 public:
  void sleepMillis(std::int64_t millis) override;
};

}  // namespace zorvat
