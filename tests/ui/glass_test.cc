// The shared glass look: anchor placement, the brand mark, the card's pixels and the display
// preferences a card follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "ui/accessibility_display_preferences.h"
#include "ui/accessibility_projection.h"
#include "ui/anchor_placement.h"
#include "ui/brand_mark.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"
#include "ui/hit_test.h"
#include "ui/layout.h"
#include "ui/pango_text_measurer.h"
#include "ui/renderer.h"
#include "ui/system_colors.h"

namespace zorvat {
namespace {

// ---- Placement ------------------------------------------------------------------------------

struct PlacementCase {
  const char* name;
  Point anchor;  // top-left coordinates below the main screen's top
  Rect screen;   // bottom-left coordinates
  Size size;
  Point expected;
};

constexpr double kMainMaxY = 900;
constexpr Rect kMain{0, 0, 1440, 900};

TEST(AnchorPlacementTest, PlacesUpAndRightFlipsAtTheMarginAndClamps) {
  const PlacementCase cases[] = {
      {"well inside", {100, 400}, kMain, {200, 100}, {112, 512}},
      // x + w == maxX - 8 exactly: no flip; one point further: flipped to the left of the anchor.
      {"right edge touching the margin", {1220, 400}, kMain, {200, 100}, {1232, 512}},
      {"right edge past the margin", {1221, 400}, kMain, {200, 100}, {1009, 512}},
      // y + h == maxY - 8 exactly: no flip; one point higher: flipped below the anchor.
      {"top touching the margin", {100, 120}, kMain, {200, 100}, {112, 792}},
      {"top past the margin", {100, 119}, kMain, {200, 100}, {112, 669}},
      {"both flips", {1300, 10}, kMain, {200, 100}, {1088, 778}},
      // A flip that crosses the left or bottom edge is pushed back 8 points inside it.
      {"flip pushed back from the left", {150, 400}, {0, 0, 300, 900}, {200, 100}, {8, 512}},
      {"flip pushed back from the bottom", {100, 830}, {0, 0, 1440, 150}, {200, 100}, {112, 8}},
      // Larger than the screen less both margins: the far edge sits 8 points inside.
      {"wider than the screen", {100, 400}, kMain, {1500, 100}, {-68, 512}},
      {"taller than the screen", {100, 400}, kMain, {200, 1000}, {112, -108}},
      // Anchors keep the main screen's top as their reference on other screens.
      {"secondary screen above", {100, -500}, {0, 900, 1920, 1080}, {200, 100}, {112, 1412}},
      {"secondary screen beside", {1500, 100}, {1440, 0, 1280, 1024}, {200, 100}, {1512, 812}},
  };
  for (const PlacementCase& c : cases) {
    const Point origin = AnchorPlacement::upperRightOrigin(c.anchor, c.screen, c.size, kMainMaxY);
    EXPECT_EQ(origin, c.expected) << c.name << ": got (" << origin.x << ", " << origin.y << ")";
  }
}

// ---- Pixels ---------------------------------------------------------------------------------

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // straight alpha, 0..255
};

Rgba pixelAt(const PixelImage& image, int x, int y) {
  const std::uint8_t* p = &image.bytes.at(static_cast<std::size_t>(y) * image.stride + static_cast<std::size_t>(x) * 4);
  const double a = p[3];
  if (a == 0) return {};
  return {p[2] * 255.0 / a, p[1] * 255.0 / a, p[0] * 255.0 / a, a};
}

// `top` composited over `bottom`, straight alpha in 0..1.
Color over(Color top, Color bottom) {
  const double a = top.alpha + bottom.alpha * (1 - top.alpha);
  auto mix = [&](double t, double b) { return (t * top.alpha + b * bottom.alpha * (1 - top.alpha)) / a; };
  return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), a};
}

void expectPixel(const Rgba& got, Color want, const std::string& what) {
  constexpr double kTolerance = 2.5;  // rounding of premultiplied 8-bit channels
  EXPECT_NEAR(got.a, want.alpha * 255, kTolerance) << what;
  EXPECT_NEAR(got.r, want.red * 255, kTolerance) << what;
  EXPECT_NEAR(got.g, want.green * 255, kTolerance) << what;
  EXPECT_NEAR(got.b, want.blue * 255, kTolerance) << what;
}

class GlassPictureTest : public ::testing::Test {
 protected:
  PixelImage render(const View& view) {
    placed_ = layoutView(view, {}, measurer_);
    return renderView(placed_, RenderOptions{.scale = 2, .appearance = Appearance::dark, .background = Color::clear()},
                      fonts_);
  }
  static View card(Appearance appearance, bool reduceTransparency, double strokeWidth = 1, double radius = 14) {
    return glassCard(ColorView(Color::clear()).frame(200, 100), appearance, strokeWidth, radius, reduceTransparency);
  }

  FontLibrary fonts_;
  PangoTextMeasurer measurer_{fonts_};
  PlacedView placed_;
};

TEST_F(GlassPictureTest, TheCardsSurfaceInEachVariant) {
  struct Case {
    Appearance appearance;
    bool reduceTransparency;
    Color expected;
  };
  const Case cases[] = {
      {Appearance::dark, true, TavroActionGlassPalette::tint},
      {Appearance::light, true, Color::rgb(0.95, 0.97, 0.98)},
      {Appearance::dark, false,
       over(TavroActionGlassPalette::tint.opacity(0.20), systemColors(Appearance::dark).hudMaterial)},
      {Appearance::light, false,
       over(TavroActionGlassPalette::tint.opacity(0.10), systemColors(Appearance::light).hudMaterial)},
  };
  for (const Case& c : cases) {
    const PixelImage image = render(card(c.appearance, c.reduceTransparency));
    ASSERT_EQ(image.width, 400);
    const std::string what = std::string(c.appearance == Appearance::dark ? "dark" : "light") +
                             (c.reduceTransparency ? " reduced" : " glass");
    expectPixel(pixelAt(image, 200, 100), c.expected, what);
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(pixelAt(image, 1, 1).a, 0) << what;
  }
}

TEST_F(GlassPictureTest, TheOutlineRunsFromStrokeAtBottomLeadingToMutedAtTopTrailing) {
  for (Appearance appearance : {Appearance::dark, Appearance::light}) {
    const bool dark = appearance == Appearance::dark;
    // Reduced transparency: the outline lies over an opaque fill, so its colour is easy to undo.
    const PixelImage image = render(card(appearance, true, 4));
    // Device pixels just inside the edge (the 4-point stroke covers 2 points inside), near the two corners.
    const Rgba bottomLeading = pixelAt(image, 1, 160);
    const Rgba topTrailing = pixelAt(image, 398, 40);
    const Color fill = dark ? TavroActionGlassPalette::tint : Color::rgb(0.95, 0.97, 0.98);
    // Near the ends the gradient is close to its end colours.
    const Color start = over(TavroActionGlassPalette::stroke.opacity(dark ? 0.82 : 0.72), fill);
    const Color end = over(TavroActionGlassPalette::strokeMuted.opacity(dark ? 0.42 : 0.30), fill);
    EXPECT_GT(bottomLeading.g - bottomLeading.r, topTrailing.g - topTrailing.r);
    EXPECT_NEAR(bottomLeading.g, start.green * 255, 40);
    EXPECT_NEAR(topTrailing.r, end.red * 255, 40);
  }
}

TEST_F(GlassPictureTest, TheBackgroundNeverTakesAClickOrAHoverAndShowsNothingToAccessibility) {
  for (bool reduce : {false, true}) {
    bool clicked = false;
    View content = ColorView(Color::clear()).frame(200, 100);
    content.interaction.role = InteractionInfo::Role::button;
    content.interaction.action = [&] { clicked = true; };
    const View view = glassCard(std::move(content), Appearance::dark, 1, 14, reduce);
    const PlacedView placed = layoutView(view, {}, measurer_);
    HitPath path;
    ASSERT_TRUE(hitTest(placed, {100, 50}, path));
    EXPECT_EQ(path.target().view->interaction.role, InteractionInfo::Role::button);
    const View bare = glassCard(EmptyView().frame(20, 20), Appearance::dark, 1, 14, reduce);
    EXPECT_TRUE(accessibilityProjection(layoutView(bare, {}, measurer_), std::nullopt).empty());
  }
}

// ---- Brand mark ------------------------------------------------------------------------------

TEST_F(GlassPictureTest, TheBrandMarkScalesItsBoxAndKeepsLinesAtLeastOnePointWide) {
  struct Case {
    double width, height;
    double lineWidth;
  };
  const Case cases[] = {{64, 64, 2.4}, {26, 26, 1.0}, {18, 18, 1.0}, {32, 32, 1.2}, {96, 48, 1.8}, {128, 128, 4.8}};
  for (const Case& c : cases) {
    const View mark = brandMarkCanvas(Appearance::dark, c.width, c.height);
    const PlacedView placed = layoutView(mark, {}, measurer_);
    EXPECT_EQ(placed.frame.width, c.width);
    EXPECT_EQ(placed.frame.height, c.height);
    // Every stroke of the mark carries the scaled line width.
    int strokes = 0;
    std::function<void(const View&)> visit = [&](const View& v) {
      if (const auto* shape = v.as<ShapeNode>(); shape && shape->stroke) {
        EXPECT_DOUBLE_EQ(shape->strokeStyle.lineWidth, c.lineWidth) << c.width << "x" << c.height;
        EXPECT_EQ(shape->strokeStyle.cap, LineCap::round);
        EXPECT_EQ(shape->strokeStyle.join, LineJoin::round);
        ++strokes;
      }
      for (const View& child : v.children) visit(child);
    };
    visit(mark);
    EXPECT_EQ(strokes, 5);  // the cell and four spokes
    EXPECT_TRUE(accessibilityProjection(placed, std::nullopt).empty());
    HitPath path;
    EXPECT_FALSE(hitTest(placed, {c.width / 2, c.height / 2}, path));
  }
}

TEST_F(GlassPictureTest, TheBrandMarksNodeSitsAtTheCentreOfItsBoxInEitherInk) {
  for (Appearance appearance : {Appearance::dark, Appearance::light}) {
    // A non-square frame: the 64-unit box is drawn at the smaller side, centred along the longer.
    const PixelImage image = render(brandMarkCanvas(appearance, 96, 48));
    ASSERT_EQ(image.width, 192);
    expectPixel(pixelAt(image, 96, 48), brandMarkInk(appearance), "the core");
    // The bottom vertex (32, 55) has no spoke: between it and the node there is only the halo's edge.
    EXPECT_EQ(pixelAt(image, 96, 48 + static_cast<int>(16 * 0.75 * 2)).a, 0);
    // Left of the box nothing is drawn: the box spans x 24..72 of the 96 points.
    EXPECT_EQ(pixelAt(image, 40, 48).a, 0);
  }
}

// ---- Display preferences ----------------------------------------------------------------------

class FakeDisplayPreferences final : public DisplayPreferencesPort {
 public:
  DisplayPreferences current() override { return value; }
  ObserverId addObserver(Observer observer) override {
    observers[next] = std::move(observer);
    return next++;
  }
  void removeObserver(ObserverId id) override { observers.erase(id); }
  void notify() {
    for (auto& [id, observer] : observers) observer();
  }

  DisplayPreferences value;
  std::map<ObserverId, Observer> observers;
  ObserverId next = 1;
};

TEST(AccessibilityDisplayPreferencesTest, RepublishesOnEveryNotificationAndStopsWhenDropped) {
  FakeDisplayPreferences port;
  port.value.reduceTransparency = true;
  int heard = 0;
  {
    AccessibilityDisplayPreferences preferences(port);
    EXPECT_TRUE(preferences.shouldReduceTransparency());
    Subscription subscription = preferences.observe([&] { ++heard; });
    port.notify();  // nothing changed: still published
    EXPECT_EQ(heard, 1);
    port.value.reduceTransparency = false;
    port.notify();
    EXPECT_EQ(heard, 2);
    EXPECT_FALSE(preferences.shouldReduceTransparency());
  }
  EXPECT_TRUE(port.observers.empty());
}

}  // namespace
}  // namespace zorvat
