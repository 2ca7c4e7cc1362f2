#pragma once
// The platform as the overlay process sees it: one reference per port, never null. main() wires
// the real services and the simulated desktop; a test wires a simulated desktop of its own, or
// wraps a port (port_wrappers.h) to change one call.

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/desktop_session.h"
#include "platform/display_preferences.h"
#include "platform/event_tap_port.h"
#include "platform/key_events_out.h"
#include "platform/main_loop.h"
#include "platform/panel_host.h"
#include "platform/pasteboard.h"
#include "platform/permissions_port.h"
#include "platform/random_source.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/secure_input.h"
#include "platform/sleeper.h"
#include "platform/sound.h"
#include "platform/text_recognizer.h"
#include "platform/window_list.h"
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
  PasteboardPort& pasteboard;
  KeyEventsOutPort& keyEventsOut;
  RandomBytesSource& random;
  WindowListPort& windowList;
  ScreenCapturePort& screenCapture;
  SleeperPort& sleeper;
  TextRecognizerPort& textRecognizer;
  PanelHostPort& panelHost;
  DisplayPreferencesPort& displayPreferences;
  SoundPort& sound;
};

}  // namespace zorvat
