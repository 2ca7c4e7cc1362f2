#include "ui/anchor_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/screens.h"

namespace zorvat {
namespace {

class FixedScreens final : public ScreensPort {
 public:
  FixedScreens(std::vector<Screen> all, std::optional<Screen> main) : all_(std::move(all)), main_(std::move(main)) {}
  std::vector<Screen> screens() override { return all_; }
  std::optional<Screen> mainScreen() override { return main_; }
  Point pointerLocation() override { return {}; }

 private:
  std::vector<Screen> all_;
  std::optional<Screen> main_;
};

const Screen kMain{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2};
// Above the main screen and left of it.
const Screen kUpperLeft{{-1000, 900, 1000, 800}, {-1000, 900, 1000, 800}, 1};
// The main screen as a frame with a negative height: the same rectangle.
const Screen kMainFlipped{{0, 900, 1440, -900}, {0, 875, 1440, -875}, 2};

TEST(AnchorPlacementTest, PlacesByTheAnchorOnTheScreenThatHoldsIt) {
  constexpr Size kSize{200, 100};
  struct Case {
    const char* name;
    std::vector<Screen> screens;
    std::optional<Screen> main;
    Point anchor;  // top-left coordinates below the main screen's top
    std::optional<Rect> expected;
  };
  const Case cases[] = {
      {"on the main screen", {kMain, kUpperLeft}, kMain, {100, 400}, Rect{112, 512, 200, 100}},
      // Near the second screen's right edge: flipped left there, where the main screen would have
      // clamped it to its own left margin.
      {"on the upper-left screen", {kMain, kUpperLeft}, kMain, {-50, -400}, Rect{-262, 1312, 200, 100}},
      {"off every screen: the main one", {kMain, kUpperLeft}, kMain, {3000, 400}, Rect{1232, 512, 200, 100}},
      {"main frame of negative height", {kMainFlipped}, kMainFlipped, {100, 400}, Rect{112, 512, 200, 100}},
      {"no screen", {}, std::nullopt, {100, 400}, std::nullopt},
  };
  for (const Case& c : cases) {
    FixedScreens screens(c.screens, c.main);
    const std::optional<Rect> placed = AnchorPlacement::frameOnScreens(screens, c.anchor, kSize);
    ASSERT_EQ(placed.has_value(), c.expected.has_value()) << c.name;
    if (placed) {
      EXPECT_EQ(*placed, *c.expected) << c.name << ": got (" << placed->x << ", " << placed->y << ")";
    }
  }
}

// The Dock and the menu bar float above panels: a panel goes inside the visible frame on each axis
// where it fits there with both margins, and against the full frame only on an axis where it does
// not.
TEST(AnchorPlacementTest, KeepsThePanelInTheVisibleFrameOnEachAxisWhereItFits) {
  const Screen kDockBelow{{0, 0, 1440, 900}, {0, 70, 1440, 805}, 2};
  const Screen kDockLeft{{0, 0, 1280, 720}, {80, 0, 1200, 695}, 2};
  const Screen kDockRight{{0, 0, 1366, 768}, {0, 0, 1290, 743}, 1};
  // 1024 x 520 with a Dock on the left and a menu bar: 495 points of visible height hold no
  // 480-point card with its margins.
  const Screen kShort{{0, 0, 1024, 520}, {60, 0, 964, 495}, 1};
  const Screen kNoVisibleFrame{{0, 0, 1440, 900}, {}, 2};
  constexpr Size kPreview{430, 480};
  struct Case {
    const char* name;
    Screen screen;
    Point anchor;
    Rect expected;
  };
  const Case cases[] = {
      // The card the Dock hid: once at [732, 8], its Approve paste under the Dock.
      {"middle band, Dock below", kDockBelow, {720, 430}, Rect{732, 78, 430, 480}},
      {"middle band, higher", kDockBelow, {720, 380}, Rect{732, 78, 430, 480}},
      {"bottom, over the Dock", kDockBelow, {100, 880}, Rect{112, 78, 430, 480}},
      {"top, under the menu bar", kDockBelow, {100, 5}, Rect{112, 875 - 8 - 480, 430, 480}},
      {"left, beside the Dock", kDockLeft, {10, 300}, Rect{88, 8, 430, 480}},
      {"right, over the Dock", kDockRight, {1360, 200}, Rect{1290 - 8 - 430, 76, 430, 480}},
      {"right edge of the visible frame", kDockRight, {1280, 600}, Rect{1280 - 12 - 430, 180, 430, 480}},
      // Too tall for the visible height: against the full frame up and down, still clear of the
      // Dock across.
      {"too tall for the visible frame", kShort, {30, 300}, Rect{68, 8, 430, 480}},
      {"a screen with no visible frame", kNoVisibleFrame, {720, 430}, Rect{732, 8, 430, 480}},
  };
  for (const Case& c : cases) {
    FixedScreens screens({c.screen}, c.screen);
    const std::optional<Rect> placed = AnchorPlacement::frameOnScreens(screens, c.anchor, kPreview);
    ASSERT_TRUE(placed.has_value()) << c.name;
    EXPECT_EQ(*placed, c.expected) << c.name << ": got (" << placed->x << ", " << placed->y << ")";
  }
}

// A panel that grows where it fits stays put only where it still fits inside the visible frame.
TEST(AnchorPlacementTest, AGrownPanelStaysPutOnlyInsideTheVisibleFrame) {
  const Screen kDockBelow{{0, 0, 1440, 900}, {0, 70, 1440, 805}, 2};
  FixedScreens screens({kDockBelow}, kDockBelow);
  // A thinking bubble 12 points above a pointer low on the screen, grown into the review card.
  const Point anchor{720, 780};
  const std::optional<Rect> bubble = AnchorPlacement::frameOnScreens(screens, anchor, {176, 44});
  ASSERT_TRUE(bubble);
  EXPECT_EQ(*bubble, (Rect{732, 132, 176, 44}));
  const std::optional<Rect> grown =
      AnchorPlacement::resizedFrameOnScreens(screens, anchor, {bubble->x, bubble->y}, {540, 470});
  ASSERT_TRUE(grown);
  EXPECT_EQ(*grown, (Rect{732, 132, 540, 470})) << "it fits where it stood";
  const std::optional<Rect> low = AnchorPlacement::resizedFrameOnScreens(screens, {720, 880}, {732, 20}, {540, 470});
  ASSERT_TRUE(low);
  EXPECT_EQ(*low, (Rect{732, 78, 540, 470})) << "under the Dock it is placed afresh";
}

}  // namespace
}  // namespace zorvat
