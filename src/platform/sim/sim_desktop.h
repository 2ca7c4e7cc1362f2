#pragma once
// The simulated desktop for tests: every desktop port over one model, empty and granting nothing
// until a test or a scene says otherwise, with a main loop in virtual time (an application's
// latency moves the manual clock) and a worker pool the test runs by hand. Tests build one afresh;
// one that reads the trace back builds it with SimTraceLines::kKeep.
//
// Its loop holds every task to the budget of a look at other applications: a task whose calls on
// the loop's thread let more than the budget (and the allowance) pass is reported to
// reportApplicationHoldOverrun.

#include "platform/platform_ports.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/manual_sleeper.h"
#include "platform/sim/manual_worker_pool.h"
#include "platform/sim/scripted_text_recognizer.h"
#include "platform/sim/sim_desktop_services.h"
#include "platform/sim/sim_permissions.h"

namespace zorvat {

// Hears of each task of a simulated desktop's loop that held it on other applications past the
// limit. A test program links its own, which fails the test that ran the task unless that test is
// on its list of known holds; the one in this library (for programs that are not tests, such as
// benchmarks) writes the account to standard error.
void reportApplicationHoldOverrun(const ApplicationHold& hold, const ApplicationHoldLimit& limit);

class SimDesktop {
 public:
  // What one task may spend in calls to other applications: the budget of every look, and the
  // last read that began within it (the readers' reads of a slow but answering application).
  static constexpr std::int64_t kHoldBudgetMillis = 250;
  static constexpr std::int64_t kHoldAllowanceMillis = 50;

  explicit SimDesktop(SimTraceLines keepTraceLines = SimTraceLines::kDiscard)
      : services(
            loop, permissions, [this](std::int64_t nanos) { loop.passApplicationTime(nanos); }, keepTraceLines) {
    loop.limitApplicationHolds({kHoldBudgetMillis, kHoldAllowanceMillis, reportApplicationHoldOverrun});
    world().setEventRunner([this](const std::function<void()>& deliver) { loop.runAsTask(deliver); });
  }
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  ManualMainLoop loop;
  SimPermissions permissions;
  ManualWorkerPool workers;
  // A pause lets virtual time pass at once.
  ManualSleeper sleeper{loop.manualClock()};
  // The system's generator; a test that needs it to fail wraps it (port_wrappers.h).
  SystemRandomBytes random;
  // Finds no text until the test scripts what it reads.
  ScriptedTextRecognizer textRecognizer;
  SimDesktopServices services;

  SimWorld& world() { return services.world; }
  PlatformPorts ports() { return services.ports(loop, loop.clock(), workers, sleeper, random, textRecognizer); }
};

}  // namespace zorvat
