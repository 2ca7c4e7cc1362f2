#pragma once
// What the accessibility readers of another application read: trust, the running applications, the
// accessibility tree, the clock their looks are budgeted by and the pause an application is given
// to build its tree.

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/permissions_port.h"
#include "platform/sleeper.h"
#include "platform/workspace_apps.h"

namespace zorvat::AXContextReader {

struct ReaderPorts {
  // The ports of this name in a wider record (the platform's, a caller's own).
  template <typename Ports>
  static ReaderPorts of(const Ports& ports) {
    return {
        .permissions = ports.permissions,
        .workspaceApps = ports.workspaceApps,
        .accessibility = ports.accessibility,
        .clock = ports.clock,
        .sleeper = ports.sleeper,
    };
  }

  PermissionsPort& permissions;
  WorkspaceAppsPort& workspaceApps;
  AccessibilityPort& accessibility;
  const Clock& clock;
  SleeperPort& sleeper;
};

}  // namespace zorvat::AXContextReader
