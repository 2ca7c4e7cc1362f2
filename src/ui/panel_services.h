#pragma once
// What every panel controller builds and places its panel with: the main loop its timers and posted
// work run on, the panel host, the screens, the display settings its views read, and the text
// measurer and fonts its views are laid out and drawn with, and the one answer of whether the user is
// typing into any of the helper's panels. References, never null; a controller takes this first,
// then what only it needs.

#include "platform/display_preferences.h"
#include "platform/main_loop.h"
#include "platform/panel_host.h"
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

  // The loop, host, screens and display settings of this name in a wider record (the platform's)
  // with the views' text services and the process's panels' typing.
  template <typename Ports>
  static PanelServices of(const Ports& platform, TextMeasurer& measurer, FontLibrary& fonts, TypingPanels& typing) {
    return {
        .loop = platform.loop,
        .panelHost = platform.panelHost,
        .screens = platform.screens,
        .displayPreferences = platform.displayPreferences,
        .measurer = measurer,
        .fonts = fonts,
        .typing = typing,
    };
  }
};

}  // namespace zorvat
