#pragma once
// The simulated desktop for tests: every desktop port over one model, empty and granting nothing
// until a test or a scene says otherwise, with a main loop in virtual time (an application's
// latency moves the manual clock) and a worker pool the test runs by hand. Tests build one afresh;
// one that reads the trace back builds it with SimTraceLines::kKeep.

#include "platform/platform_ports.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/manual_sleeper.h"
#include "platform/sim/manual_worker_pool.h"
#include "platform/sim/scripted_text_recognizer.h"
#include "platform/sim/sim_desktop_services.h"
#include "platform/sim/sim_permissions.h"

namespace zorvat {

class SimDesktop {
 public:
  explicit SimDesktop(SimTraceLines keepTraceLines = SimTraceLines::kDiscard)
      : services(
            loop, permissions, [this](std::int64_t nanos) { loop.manualClock().advanceNanos(nanos); }, keepTraceLines) {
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
