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

}  // namespace
}  // namespace zorvat
