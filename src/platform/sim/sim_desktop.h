#pragma once
// The simulated desktop: every desktop port in one object, empty and granting nothing until a test
// or a scene says otherwise, with a main loop in virtual time. Tests build one afresh; the
// executable uses its permissions when no real desktop backend is wired.

#include "platform/platform_ports.h"
#include "platform/sim/manual_main_loop.h"
#include "platform/sim/sim_permissions.h"

namespace zorvat {

class SimDesktop {
 public:
  SimDesktop() = default;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  ManualMainLoop loop;
  SimPermissions permissions;

  PlatformPorts ports() { return PlatformPorts{loop, loop.clock(), permissions}; }
};

}  // namespace zorvat
