// The reply pills on the fixed-width measurer (13.5-point pills: 6.75 points a character, lines of
// 16.2): their sizes and truncation in each panel width, what a click sends, which pill the pointer
// highlights, and when the close button shows.

#include "overlay/chip_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/face_size.h"
#include "support/overlay_views.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::FacePanel;

class ChipBarTest : public ::testing::Test {
 protected:
  void show(std::vector<std::string> candidates, Appearance appearance = Appearance::dark) {
    // The members are set before the panel is built because its closure reads them whenever it
    // makes the bar, not just once.
    candidates_ = std::move(candidates);
    appearance_ = appearance;
    face_ = std::make_unique<FacePanel>([this] { return ChipBar(candidates_, actions(), appearance_); },
                                        candidatesFaceSize(candidates_.size()), appearance);
  }

  // Clicks are written to calls_ as text, such as "select 1 two", so one comparison checks the
  // action, index, text and order.
  ChipBarActions actions() {
    return {[this](std::size_t index, const std::string& text) {
              calls_.push_back("select " + std::to_string(index) + " " + text);
            },
            [this] { calls_.push_back("close"); }};
  }

  // For each pill, in order, whether it is drawn highlighted.
  std::vector<bool> highlighted() {
    std::vector<bool> out;
    testsupport::eachView(face_->panel().tree(), [&](const View& view) {
      // The close button has the button role too and is skipped, so the result holds one entry for
      // each pill.
      if (view.interaction.role == InteractionInfo::Role::button && view.accessibility.label != "Close") {
        out.push_back(testsupport::fills(view, pillBackground(true, appearance_)));
      }
    });
    return out;
  }

  std::vector<std::string> candidates_;
  Appearance appearance_ = Appearance::dark;
  std::vector<std::string> calls_;
  // Declared last so that it is destroyed first: its closure reads the candidates and appearance,
  // and its actions write to calls_.
  std::unique_ptr<FacePanel> face_;
};

TEST_F(ChipBarTest, PillsShareTheBarUpTo180PointsEach) {
  // 67 characters at 6.75 points need about 452 points, far more than a pill's 180, so this text
  // has to be truncated.
  const std::string longText = "I'm in a meeting until four, but after that I can go through it all";
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::vector<double> widths;
  };
  // The widths are shares of the bar and do not follow the text: "Sure!" needs only 33.75 points
  // and still fills 180 or 129.
  const std::vector<Case> cases = {
      // 240 wide: 212 inside the margins and the bar's padding, a pill at most 180.
      {"one", {"Sure!"}, {180}},
      // 292: 264 less 6 between, 129 each.
      {"two", {"Sure!", "Can we do 3 pm instead?"}, {129, 129}},
      // 422: 394 less 12 between.
      {"three", {"Sure!", "Can we do 3 pm instead?", "Let me check."}, {382.0 / 3, 382.0 / 3, 382.0 / 3}},
      {"one long", {longText}, {180}},
  };
  for (const Case& c : cases) {
    show(c.candidates);
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
      // The label holds the whole text even when the drawn text is cut, so a truncated pill can be
      // found by it.
      const auto pill = face_->probe().find(By::label, c.candidates[i]);
      ASSERT_TRUE(pill) << c.name << " " << i;
      EXPECT_NEAR(pill->frame.width, c.widths[i], 1e-9) << c.name << " " << i;
      EXPECT_NEAR(pill->frame.height, 16.2 + 14, 1e-9) << c.name << " " << i;  // one line, however long
    }
  }
}

TEST_F(ChipBarTest, AClickSendsThePillsIndexAndWholeText) {
  const std::string longText = "I'm in a meeting until four, but after that I can go through it all";
  // The second pill is clicked first, so the expected indices cannot come from the order of the
  // clicks.
  show({"Sure!", longText});
  face_->probe().click(By::label, longText);
  face_->probe().click(By::label, "Sure!");
  EXPECT_EQ(calls_, (std::vector<std::string>{"select 1 " + longText, "select 0 Sure!"}));
}

TEST_F(ChipBarTest, ThePointerHighlightsThePillUnderIt) {
  // The highlight is recognised by its fill, which is looked up for the appearance, so both are
  // tried.
  for (Appearance appearance : {Appearance::dark, Appearance::light}) {
    show({"one", "two", "three"}, appearance);
    ViewPanel& panel = face_->panel();
    const auto centre = [&](const std::string& label) {
      return testsupport::ViewProbe::centre(face_->probe().find(By::label, label)->frame);
    };
    // The centres are taken before the pointer moves and reused in the steps below.
    const Point one = centre("one");
    const Point two = centre("two");
    const Point three = centre("three");
    struct Step {
      const char* name;
      std::optional<Point> pointer;
      std::vector<bool> highlighted;
    };
    // Each step starts from the state the one before left. Going straight from "two" to "three"
    // checks that the old highlight clears without the pointer leaving the bar first.
    const std::vector<Step> steps = {
        {"nothing before the pointer comes", std::nullopt, {false, false, false}},
        {"onto a pill", two, {false, true, false}},
        {"straight onto the next", three, {false, false, true}},
        {"onto the bar's padding above it", Point{two.x, 8}, {false, false, false}},
        {"back onto the first", one, {true, false, false}},
        {"out of the panel", std::nullopt, {false, false, false}},
    };
    for (const Step& step : steps) {
      panel.pointerMoved(step.pointer);
      EXPECT_EQ(highlighted(), step.highlighted) << step.name;
    }
  }
}

TEST_F(ChipBarTest, TheCloseButtonShowsWhileThePointerIsOverTheBarOrItsMargin) {
  show({"one", "two"});
  ViewPanel& panel = face_->panel();
  EXPECT_FALSE(face_->probe().find(By::label, "Close"));  // transparent before the pointer first comes
  // Nor does it take a click: the pill under it does.
  EXPECT_EQ(panel.mouseDown({292 - 6 - 10, 6 + 10}), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(calls_, std::vector<std::string>{"select 1 two"});
  // Cleared so that the last check sees only what the close button sends.
  calls_.clear();
  struct Step {
    const char* name;
    std::optional<Point> pointer;
    bool shown;
  };
  // The margin is 6 wide, so y 2 and x 290, past 286, are outside the bar itself but still show
  // the button. The last step must leave it shown, because the checks after the loop read its
  // frame and click it.
  const std::vector<Step> steps = {
      {"in the top margin", Point{100, 2}, true},
      {"out", std::nullopt, false},
      {"in the trailing margin", Point{290, 30}, true},
      {"over a pill", Point{80, 28}, true},
  };
  for (const Step& step : steps) {
    panel.pointerMoved(step.pointer);
    EXPECT_EQ(face_->probe().find(By::label, "Close").has_value(), step.shown) << step.name;
  }
  const auto close = face_->probe().find(By::label, "Close");
  EXPECT_EQ(close->frame.x + close->frame.width, 292 - 6);  // top-trailing, inside the margin
  EXPECT_EQ(close->frame.y, 6);
  face_->probe().click(By::label, "Close");
  // A single entry also shows that the click did not reach the pill under the button.
  EXPECT_EQ(calls_, std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace zorvat
