#pragma once
// The platform as the overlay process sees it: one reference per port, never null. main() wires
// the real services and the simulated desktop; a test wires a simulated desktop of its own, or
// wraps a port (port_wrappers.h) to change one call.

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/desktop_session.h"
#include "platform/event_tap_port.h"
#include "platform/main_loop.h"
#include "platform/permissions_port.h"
#include "platform/screens.h"
#include "platform/secure_input.h"
#include "platform/worker_pool.h"
#include "platform/workspace_apps.h"

namespace zorvat {

struct PlatformPorts {
  MainLoop& loop;
  const Clock& clock;
  PermissionsPort& permissions;
  WorkspaceAppsPort& workspaceApps;
  AccessibilityPort& accessibility;
  EventTapPort& eventTap;
  ScreensPort& screens;
  SecureInputPort& secureInput;
  WorkerPool& workers;
  DesktopSessionPort& desktopSession;
};

}  // namespace zorvat
