// Reply pills in the scripts a chat carries, on the pinned fonts and the Pango measurer: a pill of
// Chinese, Japanese, Korean or emoji stands as tall and as high as a Latin one beside it (so its
// text sits on the same baseline), and an emoji is drawn in colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "overlay/chip_bar.h"
#include "overlay/face_size.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/font_library_leaks.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "ui/font_library.h"
#include "ui/pango_text_measurer.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

using testsupport::By;

class ReplyPillScriptsTest : public ::testing::Test {
 protected:
  ViewPanel& show(std::vector<std::string> candidates) {
    candidates_ = std::move(candidates);
    panel_ = std::make_unique<ViewPanel>([this](Appearance appearance) { return ChipBar(candidates_, {}, appearance); },
                                         loop_, measurer_, fonts_, display_);
    panel_->setSize(candidatesFaceSize(candidates_.size()));
    return *panel_;
  }
  Rect pill(const std::string& text) {
    const auto found = testsupport::ViewProbe(*panel_).find(By::label, text);
    EXPECT_TRUE(found) << text;
    return found ? found->frame : Rect{};
  }

  ManualMainLoop loop_;
  FontLibrary fonts_;
  PangoTextMeasurer measurer_{fonts_};
  std::vector<std::string> candidates_;
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  std::unique_ptr<ViewPanel> panel_;
};

TEST_F(ReplyPillScriptsTest, PillsOfEveryScriptStandLevelWithALatinOne) {
  // Short enough to show whole: a cut text ends in the UI family's ellipsis, which levels it.
  show({"Sure!", "好的", "こんにちは", "안녕 👋🏽", "👍"});
  const Rect latin = pill(candidates_[0]);
  for (std::size_t i = 1; i < candidates_.size(); ++i) {
    const std::string& text = candidates_[i];
    const Rect other = pill(text);
    EXPECT_EQ(other.y, latin.y) << text;
    EXPECT_EQ(other.height, latin.height) << text;
  }
}

TEST_F(ReplyPillScriptsTest, AnEmojiInAPillIsDrawnInColour) {
  constexpr double kScale = 2;
  // White text on grey pills: only an emoji brings colour.
  const auto colourful = [](const PixelImage& image, const Rect& frame) {
    int count = 0;
    for (int y = static_cast<int>(frame.y * kScale); y < static_cast<int>((frame.y + frame.height) * kScale); ++y) {
      for (int x = static_cast<int>(frame.x * kScale); x < static_cast<int>((frame.x + frame.width) * kScale); ++x) {
        const std::uint8_t* p =
            &image.bytes.at(static_cast<std::size_t>(y) * image.stride + static_cast<std::size_t>(x) * 4);
        count += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) >= 80;
      }
    }
    return count;
  };
  ViewPanel& panel = show({"Sure!", "👋🏽 안녕"});
  const PixelImage picture = panel.render(kScale);
  EXPECT_GT(colourful(picture, pill("👋🏽 안녕")), 20);
  EXPECT_EQ(colourful(picture, pill("Sure!")), 0);
}

}  // namespace
}  // namespace zorvat
