#pragma once
// A blocking pause of the calling thread (a worker or the main thread), for the short waits an
// application needs after it was asked to build something. Production sleeps; tests let virtual
// time pass instead.

#include <cstdint>

namespace zorvat {

class SleeperPort {
 public:
  virtual ~SleeperPort() = default;
  // Returns no earlier than millis after the call (at once for 0 or less). Thread-safe.
  virtual void sleepMillis(std::int64_t millis) = 0;
};

}  // namespace zorvat
