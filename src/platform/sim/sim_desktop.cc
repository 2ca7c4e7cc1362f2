/*
 * Reports on standard error a simulated loop task that held too long on other applications, unless
 * the program links its own handler.
 */
#include "platform/sim/sim_desktop.h"

#include <cstdio>

namespace zorvat {

// Weak: a test program's own definition takes its place.
__attribute__((weak)) void reportApplicationHoldOverrun(const ApplicationHold& hold,
                                                        const ApplicationHoldLimit& limit) {
  // Whole milliseconds, cut off: 300,900,000 ns prints as 300.
  std::fprintf(stderr,
               "a task of the simulated desktop's loop held it %lld ms on other applications (%d calls), over the %lld "
               "ms budget\n",
               static_cast<long long>(hold.heldNanos / 1'000'000), hold.calls,
               static_cast<long long>(limit.budgetMillis));
}

}  // namespace zorvat
