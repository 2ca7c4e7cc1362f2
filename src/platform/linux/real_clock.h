#pragma once
// The system's clocks: uptime from CLOCK_MONOTONIC, which stops while the machine sleeps as the
// helper's input-handling times expect; wall time from CLOCK_REALTIME.

#include <cstdint>

#include "platform/clock.h"

namespace zorvat {

class RealClock final : public Clock {
 public:
  std::int64_t uptimeNanos() const override;
  std::int64_t wallMillis() const override;
};

}  // namespace zorvat
