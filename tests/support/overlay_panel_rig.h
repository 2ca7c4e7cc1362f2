#pragma once
// A cursor overlay on a simulated desktop with everything it is handed: the injector, the sound
// cues, the scan panel, the fixed-width measurer and the fonts. Events are recorded as the JSON
// objects the host would read. Each test builds its own.

#include <utility>
#include <vector>

#include "base/json.h"
#include "delivery/injector.h"
#include "overlay/overlay_panel.h"
#include "overlay/overlay_sounds.h"
#include "overlay/scan_overlay_panel.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "support/fixed_width_text_measurer.h"
#include "support/injector_ports.h"
#include "support/recorded_overlay_events.h"
#include "ui/font_library.h"
#include "wire/event_sink.h"
#include "wire/overlay_event.h"

namespace zorvat::testsupport {

struct OverlayPanelRig {
  explicit OverlayPanelRig(SimDesktop& desktop)
      : ports(desktop.ports()),
        injector(injectorPorts(ports, ports.loop, posixFileSystem()), events.sink()),
        sounds(ports.sound, events.sink()),
        scanOverlay(ports.panelHost),
        overlay(PanelServices::of(ports, measurer, fonts, typing), OverlayPanel::Ports::of(ports), injector, sounds,
                scanOverlay, events.sink()) {}

  PlatformPorts ports;
  RecordedOverlayEvents events;
  Injector injector;
  OverlaySounds sounds;
  ScanOverlayPanel scanOverlay;
  FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  TypingPanels typing;
  OverlayPanel overlay;
};

}  // namespace zorvat::testsupport
