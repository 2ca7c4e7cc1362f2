#include "ui/scroll_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "support/fixed_width_text_measurer.h"
#include "ui/layout.h"
#include "ui/renderer.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

using testsupport::FixedWidthTextMeasurer;

View rows(int count) {
  std::vector<View> children;
  for (int i = 0; i < count; ++i) {
    children.push_back(Rectangle().frame(100, 20).id("row" + std::to_string(i)));
  }
  return VStack(Alignment::leading(), 0, std::move(children));
}

TEST(ScrollLayoutTest, AScrollViewGivesUpHeightFirstAndCutsItsContent) {
  FixedWidthTextMeasurer measurer;
  const View root =
      VStack(Alignment::leading(), 0, {Rectangle().frame(100, 30), ScrollView(rows(10)), Rectangle().frame(100, 30)});
  const PlacedView placed = layoutView(root, {100, 120}, measurer);
  EXPECT_EQ(placed.children[1].frame, (Rect{0, 30, 100, 60}));               // 200 of content in 60
  EXPECT_EQ(placed.children[1].children[0].frame, (Rect{0, 30, 100, 200}));  // at its ideal height
  const PlacedView ideal = layoutView(root, {100, std::nullopt}, measurer);
  EXPECT_EQ(ideal.frame.height, 260);  // offered no height, it shows all
}

class ScrollPanelTest : public ::testing::Test {
 protected:
  ScrollPanelTest()
      : panel_(
            [this](Appearance) {
              return ScrollView(rows(rowCount_)).frame(FlexibleFrame().maxHeight(100).alignment(Alignment::top()));
            },
            loop_, measurer_, fonts_, display_) {
    panel_.setSize({100, 100});
  }
  double contentTop() const { return panel_.placed().children[0].children[0].frame.y; }

  int rowCount_ = 10;  // 200 points of content in 100
  ManualMainLoop loop_;
  FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  ViewPanel panel_;
};

TEST_F(ScrollPanelTest, WheelStepsStayWithinTheContent) {
  struct Step {
    double steps;
    double top;
  };
  const std::vector<Step> steps = {
      {1, -16}, {2, -48}, {10, -100}, {-1, -84}, {-20, 0}, {-1, 0}, {1e300, -100},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(panel_.scrollWheel({50, 50}, s.steps));
    EXPECT_EQ(contentTop(), s.top) << "after " << s.steps;
  }
  EXPECT_FALSE(panel_.scrollWheel({50, 150}, 1));  // outside the panel's scroll view
  EXPECT_FALSE(panel_.scrollWheel({50, 50}, std::nan("")));
}

TEST_F(ScrollPanelTest, ShrinkingContentIsShownInRange) {
  ASSERT_TRUE(panel_.scrollWheel({50, 50}, 10));
  rowCount_ = 7;  // 140 points: at most 40 scrolled out
  panel_.rebuild();
  EXPECT_EQ(contentTop(), -40);
  rowCount_ = 3;  // fits: nothing scrolled out
  panel_.rebuild();
  EXPECT_EQ(contentTop(), 0);
  rowCount_ = 10;  // the offset kept by the view was never lost
  panel_.rebuild();
  EXPECT_EQ(contentTop(), -100);
  EXPECT_TRUE(panel_.scrollWheel({50, 50}, -1));  // and the wheel moves from what is shown
  EXPECT_EQ(contentTop(), -84);
}

TEST(ScrollIndicatorTest, TheKnobShowsTheVisibleFractionAndWhereItIs) {
  struct Case {
    const char* name;
    Rect content;  // as placed: moved up by the offset
    std::optional<Rect> knob;
  };
  // A view of 100 x 100: a track of 98 points along its trailing edge, 4 wide and 1 in.
  const Case cases[] = {
      {"fits", {0, 0, 100, 100}, std::nullopt},
      {"fits with room to spare", {0, 0, 100, 40}, std::nullopt},
      {"twice as tall, at the top", {0, 0, 100, 200}, Rect{95, 1, 4, 49}},
      {"twice as tall, halfway", {0, -50, 100, 200}, Rect{95, 25.5, 4, 49}},
      {"twice as tall, at the end", {0, -100, 100, 200}, Rect{95, 50, 4, 49}},
      {"very long: the knob keeps its least length", {0, -9900, 100, 10000}, Rect{95, 81, 4, 18}},
      {"an offset out of range stays on the track", {0, 50, 100, 200}, Rect{95, 1, 4, 49}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrollIndicatorKnob({0, 0, 100, 100}, c.content), c.knob) << c.name;
  }
  EXPECT_EQ(scrollIndicatorKnob({0, 0, 100, 0}, {0, 0, 100, 50}), std::nullopt);  // nothing shown
  EXPECT_EQ(scrollIndicatorKnob({0, 0, 100, 100}, {0, 0, 100, std::nan("")}), std::nullopt);
}

// The knob is drawn only on a scroll view whose content overflows, and only on one that shows
// indicators, in the appearance's colour.
TEST(ScrollIndicatorTest, IsDrawnOnlyWhileTheContentOverflows) {
  FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  const auto knobAlpha = [&](const View& view, Appearance appearance) {
    const PlacedView placed = layoutView(view, {100, 100}, measurer);
    const PixelImage image =
        renderView(placed, {.scale = 1, .appearance = appearance, .background = Color::clear()}, fonts);
    return image.bytes.at(30 * image.stride + 96 * 4 + 3);  // inside the knob of a view twice as tall
  };
  const auto framed = [](View scroll) { return std::move(scroll).frame(100, 100, Alignment::top()); };
  EXPECT_EQ(knobAlpha(framed(ScrollView(rows(10))), Appearance::dark), 107);  // white at 0.42
  EXPECT_EQ(knobAlpha(framed(ScrollView(rows(10))), Appearance::light), 97);  // black at 0.38
  EXPECT_EQ(knobAlpha(framed(ScrollView(rows(5))), Appearance::dark), 0);
  EXPECT_EQ(knobAlpha(framed(View(ScrollNode{}, {rows(10)})), Appearance::dark), 0);
}

}  // namespace
}  // namespace zorvat
