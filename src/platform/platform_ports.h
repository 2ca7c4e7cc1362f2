#pragma once
// The platform as the overlay process sees it: one reference per port, never null. main() wires
// the real services and the simulated desktop; a test wires a simulated desktop of its own, or
// wraps a port (port_wrappers.h) to change one call.

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/permissions_port.h"

namespace zorvat {

struct PlatformPorts {
  MainLoop& loop;
  const Clock& clock;
  PermissionsPort& permissions;
};

}  // namespace zorvat
