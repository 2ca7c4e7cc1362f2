#pragma once
// What every panel controller builds and places its panel with: the main loop its timers and posted
// work run on, the panel host, the screens, the display settings its views read, and the text
// measurer and fonts its views are laid out and drawn with, and the one answer of whether the user is
// typing into any of the helper's panels. References, never null; a controller takes this first,
// then what only it needs.

#include "platform/display_preferences.h"
#include "platform/main_loop.h"
#include "platform/panel_host.h"
#include "platform/platform_ports.h"
#include "platform/screens.h"
#include "ui/activation_protector.h"
#include "ui/font_library.h"
#include "ui/text_measurer.h"

namespace zorvat {

struct PanelServices {
  MainLoop& loop;
  PanelHostPort& panelHost;
  ScreensPort& screens;
  DisplayPreferencesPort& displayPreferences;
  TextMeasurer& measurer;
  FontLibrary& fonts;
  TypingPanels& typing;

  // The platform's own loop, host, screens and display settings with the views' text services and
  // the process's panels' typing.
  static PanelServices of(const PlatformPorts& platform, TextMeasurer& measurer, FontLibrary& fonts,
                          TypingPanels& typing) {
    return {platform.loop, platform.panelHost, platform.screens, platform.displayPreferences, measurer, fonts, typing};
  }
};

}  // namespace zorvat
