#pragma once
// A sleeper in virtual time: a pause moves the manual clock forward at once (timers that fall due
// meanwhile run when the test next runs the loop), and each pause is remembered for the test.

#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "platform/sleeper.h"

namespace zorvat {

class ManualSleeper final : public SleeperPort {
 public:
  explicit ManualSleeper(ManualClock& clock) : clock_(clock) {}

  void sleepMillis(std::int64_t millis) override {
    if (millis <= 0) return;
    {
      std::lock_guard lock(mutex_);
      pauses_.push_back(millis);
    }
    constexpr std::int64_t kNanosPerMilli = 1'000'000;
    clock_.advanceNanos(millis > INT64_MAX / kNanosPerMilli ? INT64_MAX : millis * kNanosPerMilli);
  }

  // Every pause so far, in milliseconds, in the order they began.
  std::vector<std::int64_t> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  ManualClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::int64_t> pauses_;
};

}  // namespace zorvat
