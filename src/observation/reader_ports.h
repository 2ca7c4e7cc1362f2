#pragma once
// What the accessibility readers of another application read: trust, the running applications, the
// accessibility tree, the clock their looks are budgeted by and the pause an application is given
// to build its tree. Made from any record of ports that holds these (the platform's, a caller's
// own), so callers pass their ports.

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/permissions_port.h"
#include "platform/sleeper.h"
#include "platform/workspace_apps.h"

namespace zorvat::AXContextReader {

struct ReaderPorts {
  ReaderPorts(PermissionsPort& permissionsPort, WorkspaceAppsPort& workspaceAppsPort,
              AccessibilityPort& accessibilityPort, const Clock& clockPort, SleeperPort& sleeperPort)
      : permissions(permissionsPort),
        workspaceApps(workspaceAppsPort),
        accessibility(accessibilityPort),
        clock(clockPort),
        sleeper(sleeperPort) {}
  template <typename Ports>
  ReaderPorts(const Ports& ports)  // NOLINT: implicit, so callers pass their ports
      : ReaderPorts(ports.permissions, ports.workspaceApps, ports.accessibility, ports.clock, ports.sleeper) {}

  PermissionsPort& permissions;
  WorkspaceAppsPort& workspaceApps;
  AccessibilityPort& accessibility;
  const Clock& clock;
  SleeperPort& sleeper;
};

}  // namespace zorvat::AXContextReader
