#include "ui/scroll_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "ui/fixed_width_text_measurer.h"
#include "ui/layout.h"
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
  const View root = VStack(Alignment::leading(), 0, {Rectangle().frame(100, 30), ScrollView(rows(10)),
                                                     Rectangle().frame(100, 30)});
  const PlacedView placed = layoutView(root, {100, 120}, measurer);
  EXPECT_EQ(placed.children[1].frame, (Rect{0, 30, 100, 60}));             // 200 of content in 60
  EXPECT_EQ(placed.children[1].children[0].frame, (Rect{0, 30, 100, 200}));  // at its ideal height
  const PlacedView ideal = layoutView(root, {100, std::nullopt}, measurer);
  EXPECT_EQ(ideal.frame.height, 260);  // offered no height, it shows all
}

class ScrollPanelTest : public ::testing::Test {
 protected:
  ScrollPanelTest()
      : panel_([this](Appearance) {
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

}  // namespace
}  // namespace zorvat
