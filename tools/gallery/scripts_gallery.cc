#include "gallery/gallery_entries.h"

#include <string>
#include <vector>

#include "overlay/chip_bar.h"
#include "overlay/face_size.h"
#include "probe/test_display_preferences.h"
#include "ui/view_panel.h"
#include "windows/flow_window_state.h"
#include "windows/flow_window_view.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// The pills face as the overlay's panel shows it: the bar fills the panel.
void addPills(Gallery& gallery, const std::string& state, const std::vector<std::string>& texts, Appearance appearance) {
  gallery.add({"overlay-pills", state, appearance, ""}, [=] { return ChipBar(texts, {}, appearance); },
              candidatesFaceSize(texts.size()));
}

// A draft in four scripts on the flow card, at the size its panel takes.
void addDraftCard(Gallery& gallery, Appearance appearance) {
  FlowWindowState state;
  state.setTitle("回复 Mei：周五见 👍");
  state.setDraftBody(
      "好的，周五见！我会带上季度报告。\n"
      "こんにちは、金曜日の会議は十時からです。\n"
      "안녕하세요 👋🏽 금요일에 봬요.\n"
      "Friday is fine 👍 see you at ten.");
  testsupport::TestDisplayPreferences display(appearance);
  ViewPanel panel([&](Appearance shown) { return FlowWindowView(state, {}, shown, false); }, gallery.loop(),
                  gallery.measurer(), gallery.fonts(), display);
  const Size size = flowWindowPanelSize(panel.fittingSize().height, false);
  gallery.add({"flow", "copy-draft-scripts", appearance, ""}, panel, size);
}

}  // namespace

void addScriptsGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    addPills(gallery, "scripts", {"Friday is fine 👍", "好的，周五见", "こんにちは", "안녕하세요 👋🏽"}, appearance);
    addPills(gallery, "scripts-emoji", {"Friday is fine 👍", "안녕하세요 👋🏽"}, appearance);
    addDraftCard(gallery, appearance);
  }
}

}  // namespace zorvat::gallery
