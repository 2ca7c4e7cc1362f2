// The review card's rows in the scripts a chat carries, on the pinned fonts and the Pango measurer:
// a row's text is as tall as the lines it is drawn in, and no taller.

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_state.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "ui/font_library.h"
#include "ui/pango_text_measurer.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

const Font kRowFont{12};

// The placed text node that shows `text`.
const PlacedView* placedText(const PlacedView& node, const std::string& text) {
  if (const TextNode* shown = node.view->as<TextNode>(); shown != nullptr && shown->text == text) return &node;
  for (const PlacedView& child : node.children) {
    if (const PlacedView* found = placedText(child, text)) return found;
  }
  return nullptr;
}

class ReviewRowScriptsTest : public ::testing::Test {
 protected:
  // The card with one row of `text`, labelled "thai".
  void show(const std::string& text) {
    using testsupport::reviewCandidate;
    review_ = {"cycle-1", 1, "Somchai asks about dinner.", {reviewCandidate("c-1", "thai", text)}};
    state_.setKind(OverlayState::Kind::review(review_));
    panel_ = std::make_unique<ViewPanel>(
        [this](Appearance appearance) { return DraftReviewCard(state_, review_, {}, appearance, false); }, loop_,
        measurer_, fonts_, display_);
    panel_->setSize(kReviewFaceSize);
  }

  ManualMainLoop loop_;
  FontLibrary fonts_;
  PangoTextMeasurer measurer_{fonts_};
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  DraftReview review_;
  OverlayState state_;
  std::unique_ptr<ViewPanel> panel_;
};

TEST_F(ReviewRowScriptsTest, ARowOfThaiIsAsTallAsTheLinesItsTextIsDrawnIn) {
  const double line = measurer_.measure("Ok", kRowFont, std::nullopt, 0).lineHeight;
  const std::string sentence = "ได้เลยครับ เจอกันที่ร้านอาหารตอนหนึ่งทุ่มนะครับ ";
  struct Case {
    std::string text;
    int lines;  // 0: wrapped to the width, at least three
  };
  std::string three;
  std::string twelve;
  for (int i = 0; i < 12; ++i) (i < 5 ? three : twelve) += sentence;
  twelve = three + twelve;
  const Case cases[] = {
      {"ได้เลยครับ", 1}, {"Sure! ได้เลยครับ 👍", 1}, {"ได้เลยครับ\nเจอกันพรุ่งนี้", 2}, {three, 0}, {twelve, 5},  // cut to five
  };
  for (const Case& c : cases) {
    show(c.text);
    panel_->render(1);
    const PlacedView* text = placedText(panel_->placed(), c.text);
    ASSERT_NE(text, nullptr) << c.text;
    const int drawn = measurer_.measure(c.text, kRowFont, text->frame.width, 5).lineCount;
    if (c.lines > 0) {
      EXPECT_EQ(drawn, c.lines) << c.text;
    } else {
      EXPECT_GE(drawn, 3) << c.text;
    }
    EXPECT_EQ(text->frame.height, drawn * line) << c.text;
    for (double scale : {2.0, 3.0}) {
      PangoLayout* atScale = fonts_.layout(c.text, kRowFont, text->frame.width, 5, HorizontalAlignment::leading, scale);
      EXPECT_EQ(pango_layout_get_line_count(atScale), drawn) << c.text << " drawn at scale " << scale;
    }
  }
}

}  // namespace
}  // namespace zorvat
