#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "platform/sim/sim_desktop.h"
#include "probe/test_display_preferences.h"
#include "ui/anchor_placement.h"
#include "ui/view_panel.h"
#include "windows/flow_window_state.h"
#include "windows/flow_window_view.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// A 1024 x 640 screen with a menu bar of 25 points and a Dock of 64 below, in its own coordinates
// (bottom-left origin).
const Screen kDockedScreen{{0, 0, 1024, 640}, {0, 64, 1024, 551}, 2};
constexpr double kMenuBarHeight = 25;
constexpr double kDockWidth = 520;
constexpr double kDockHeight = 56;

const std::string kBody =
    "Hi Dana,\n\nThursday at 10:00 works for me. I have attached the quarterly report and my notes on the "
    "revenue table.\n\nThanks,\nSam";

// The card of a final-paste preview anchored at `anchor` (top-left form), drawn where the placement
// puts it on the docked screen, with the menu bar and the Dock over the desktop as the user sees them.
void addPreviewOnDockedScreen(Gallery& gallery, const std::string& state, Point anchor, Appearance appearance) {
  FlowWindowState flow;
  flow.showFinalPaste(kBody, "Messages — Dana Whitfield", {});
  testsupport::TestDisplayPreferences display(appearance);
  ViewPanel panel([&](Appearance shown) { return FlowWindowView(flow, {}, shown, false); }, gallery.loop(),
                  gallery.measurer(), gallery.fonts(), display);
  const Size size = flowWindowPanelSize(panel.fittingSize().height, true);
  SimDesktop desktop;
  desktop.world().setScreens({kDockedScreen});
  const Rect placed = AnchorPlacement::frameOnScreens(desktop.services.screens, anchor, size).value_or(Rect{});
  const Rect& screen = kDockedScreen.frame;
  const bool dark = appearance == Appearance::dark;
  const Color desktopFill = dark ? Color::rgb(0.16, 0.20, 0.28) : Color::rgb(0.62, 0.72, 0.84);
  const Color barFill = dark ? Color::black(0.55) : Color::white(0.7);
  const double cardTop = screen.height - (placed.y + placed.height);
  gallery.add({"flow", state, appearance, ""}, [&] {
    return ZStack(Alignment::topLeading(),
                  movedViews(Rectangle().fill(desktopFill).frame(screen.width, screen.height),
                             FlowWindowView(flow, {}, appearance, false)
                                 .frame(size.width, size.height)
                                 .padding({cardTop, placed.x, 0, 0}),
                             Rectangle().fill(barFill).frame(screen.width, kMenuBarHeight),
                             RoundedRectangle(16)
                                 .fill(barFill)
                                 .frame(kDockWidth, kDockHeight)
                                 .padding({screen.height - kDockHeight - 4, (screen.width - kDockWidth) / 2, 0, 0})));
  });
}

}  // namespace

void addScreenGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    // A pointer in the middle band, where the card once went under the Dock.
    addPreviewOnDockedScreen(gallery, "preview-above-the-dock", {440, 300}, appearance);
  }
}

}  // namespace zorvat::gallery
