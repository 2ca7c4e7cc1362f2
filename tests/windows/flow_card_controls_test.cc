// The flow card's controls: the side-effect chip, the button kinds and the drag handle.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "support/view_tree_search.h"
#include "ui/glass_palette.h"
#include "ui/layout.h"
#include "ui/view_panel.h"
#include "windows/flow_button.h"
#include "windows/side_effect_chip.h"
#include "windows/window_drag_handle.h"

namespace zorvat {
namespace {

using testsupport::allNodes;
using testsupport::By;
using testsupport::firstNode;
using testsupport::firstPlaced;
using testsupport::FixedWidthTextMeasurer;
using testsupport::ViewProbe;

// Sizes in points, equal up to rounding of the sums that make them.
::testing::AssertionResult sameSize(Size actual, Size expected) {
  // The tolerance absorbs rounding in sums such as 13 + 5 + 4.5 + 36 = 58.5. A NaN in either
  // dimension makes its comparison false, so a broken measurement fails here instead of slipping
  // through.
  if (std::abs(actual.width - expected.width) < 1e-9 && std::abs(actual.height - expected.height) < 1e-9) {
    return ::testing::AssertionSuccess();
  }
  // Both sizes go into the message, because EXPECT_TRUE around this helper would otherwise report
  // just that the result was false.
  return ::testing::AssertionFailure() << actual.width << " x " << actual.height << ", expected " << expected.width
                                       << " x " << expected.height;
}

// The button tests depend on the order of this list: they read index 0 as the filled background
// and index 1 as the outline drawn with it.
std::vector<const ShapeNode*> shapes(const View& view) { return allNodes<ShapeNode>(view); }

// The match is exact. "Read" and " read" keep their spelling, which shows that the code is neither
// case-folded nor trimmed first, and an empty code gives an empty label instead of a default one.
TEST(SideEffectChipTest, NamesTheThreeCodesExactlyAndShowsAnyOtherAsItCame) {
  const std::pair<std::string, std::string> cases[] = {
      {"read", "Reads"},
      {"reversible", "Undoable"},
      {"no_undo", "No undo"},
      {"network", "network"},
      {"Read", "Read"},
      {" read", " read"},
      {"", ""},
  };
  for (const auto& [code, label] : cases) {
    // The chip is a temporary that lives until this comparison ends, so the node pointer must not
    // be kept past the statement. The colour test names its chip because it reads several nodes.
    EXPECT_EQ(firstNode<TextNode>(SideEffectChip(code, Appearance::dark))->text, label) << code;
  }
}

// The "network" and "Read" rows expect the colours of "read": a code that is not matched exactly
// falls back to the neutral pair and never takes the colours of "no_undo" or "reversible".
TEST(SideEffectChipTest, ColoursByCodeAndAppearance) {
  struct Case {
    std::string code;
    Appearance appearance;
    Color text;
    Color fill;
  };
  const Case cases[] = {
      {"no_undo", Appearance::dark, Color::rgb(1.0, 0.86, 0.7), Color::rgb(0.36, 0.24, 0.06)},
      {"no_undo", Appearance::light, Color::rgb(0.55, 0.3, 0.0), Color::rgb(1.0, 0.92, 0.78)},
      {"reversible", Appearance::dark, Color::rgb(0.74, 0.92, 0.78), Color::rgb(0.12, 0.26, 0.16)},
      {"reversible", Appearance::light, Color::rgb(0.1, 0.42, 0.2), Color::rgb(0.86, 0.96, 0.88)},
      {"read", Appearance::dark, Color::rgb(0.78, 0.82, 0.9), Color::rgb(0.18, 0.2, 0.26)},
      {"read", Appearance::light, Color::rgb(0.28, 0.32, 0.42), Color::rgb(0.9, 0.92, 0.96)},
      {"network", Appearance::light, Color::rgb(0.28, 0.32, 0.42), Color::rgb(0.9, 0.92, 0.96)},
      {"Read", Appearance::dark, Color::rgb(0.78, 0.82, 0.9), Color::rgb(0.18, 0.2, 0.26)},
  };
  for (const Case& c : cases) {
    const View chip = SideEffectChip(c.code, c.appearance);
    const TextNode* text = firstNode<TextNode>(chip);
    EXPECT_EQ(text->color, c.text) << c.code;
    EXPECT_EQ(text->font, (Font{9, FontWeight::semibold})) << c.code;
    const ShapeNode* capsule = firstNode<ShapeNode>(chip);
    EXPECT_EQ(capsule->shape.kind, Shape::Kind::capsule) << c.code;
    // The fill is optional, so comparing it with a Paint also fails when the capsule has no fill
    // at all.
    EXPECT_EQ(capsule->fill, Paint(c.fill)) << c.code;
  }
}

TEST(SideEffectChipTest, KeepsItsIdealSizeWhenSqueezed) {
  FixedWidthTextMeasurer measurer;
  // "Undoable" at 9 points: 8 x 4.5 wide, 10.8 tall, padded 6 and 2.
  const View chip = SideEffectChip("reversible", Appearance::dark);
  EXPECT_TRUE(sameSize(measureView(chip, {}, measurer), {48, 14.8}));
  // A proposal of 10 by 10 is smaller than the chip in both directions, yet the answer stays 36 +
  // 12 = 48 by 10.8 + 4 = 14.8. A crowded row therefore cannot cut the label.
  EXPECT_TRUE(sameSize(measureView(chip, {10, 10}, measurer), {48, 14.8}));
}

// One row holds everything that depends on the kind. The two colours are the title's; the
// shortcut's colour is derived from them at 0.7 opacity, so it needs no field.
struct ButtonCase {
  FlowButtonKind kind;
  std::string title;
  std::string shortcut;
  Size size;  // title + 5 + shortcut, padded by the kind's insets
  double cornerRadius;
  // Empty means that the button must consist of exactly one shape, not that the outline goes
  // unchecked.
  std::optional<double> outline;
  Color dark;
  Color light;
};

// Widths count characters, not bytes: "↩" takes several bytes in UTF-8 but measures 4.5 like any
// other 9-point character. Heights follow the larger title font at 1.2 times its size, so 13
// points give 15.6 and 11 points give 13.2. "Dismiss" is 7 x 5.5 = 38.5 wide.
const ButtonCase kButtons[] = {
    // 13-point title (6.5 a character), 9-point shortcut (4.5), insets 18 and 9.
    {FlowButtonKind::primary,
     "Go",
     "↩",
     {13 + 5 + 4.5 + 36, 15.6 + 18},
     10,
     std::nullopt,
     Color::rgb(0.03, 0.12, 0.09),
     Color::rgb(0.03, 0.12, 0.09)},
    // 11-point titles (5.5 a character), insets 10 and 7.
    {FlowButtonKind::secondary,
     "Edit",
     "E",
     {22 + 5 + 4.5 + 20, 13.2 + 14},
     8,
     1,
     Color::rgb(0.92, 0.93, 0.96),
     Color::rgb(0.12, 0.14, 0.18)},
    {FlowButtonKind::ghost,
     "Dismiss",
     "Esc",
     {38.5 + 5 + 13.5 + 20, 13.2 + 14},
     8,
     std::nullopt,
     Color::rgb(0.7, 0.72, 0.78),
     Color::rgb(0.4, 0.42, 0.48)},
};

TEST(FlowButtonTest, KindsSetInsetsRadiusOutlineAndTextColour) {
  FixedWidthTextMeasurer measurer;
  for (const ButtonCase& c : kButtons) {
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
      const View button = FlowButton(c.title, c.kind, c.shortcut, appearance, [] {});
      EXPECT_TRUE(sameSize(measureView(button, {}, measurer), c.size)) << c.title;
      const std::vector<const ShapeNode*> chrome = shapes(button);
      // Stops the test here when nothing was drawn, since the next check indexes the list.
      ASSERT_FALSE(chrome.empty()) << c.title;
      EXPECT_EQ(chrome[0]->shape, Shape::roundedRectangle(c.cornerRadius)) << c.title;
      const Color ink = appearance == Appearance::dark ? c.dark : c.light;
      const TextNode* title = firstNode<TextNode>(button);
      EXPECT_EQ(title->color, ink) << c.title;
      EXPECT_EQ(title->lineLimit, 1) << c.title;
      // A search without a condition finds the title first, so the shortcut is picked by its text.
      // That works as long as no row uses the same string for both.
      const TextNode* shortcut = firstNode<TextNode>(button, [&](const TextNode& t) { return t.text == c.shortcut; });
      EXPECT_EQ(shortcut->color, ink.opacity(0.7)) << c.title;
      EXPECT_EQ(shortcut->font, (Font{9, FontWeight::medium, FontDesign::rounded})) << c.title;
      if (c.outline) {
        ASSERT_EQ(chrome.size(), 2u) << c.title;
        EXPECT_EQ(chrome[1]->strokeStyle.lineWidth, *c.outline) << c.title;
        // The outline has a colour of its own for each appearance and does not follow the title's
        // ink.
        EXPECT_EQ(chrome[1]->stroke, Paint(appearance == Appearance::dark ? Color::white(0.18) : Color::black(0.14)));
      } else {
        EXPECT_EQ(chrome.size(), 1u) << c.title << ": no outline drawn";
      }
    }
  }
}

// A button in a panel, so the toolkit keeps its hover.
class HoveredButtonTest : public ::testing::Test {
 protected:
  // Each call builds its own panel, so no hover carries over from one call to the next. The tree
  // is read after the pointer has moved, and the colour is returned by value because the panel
  // ends with the call.
  Color fillOf(FlowButtonKind kind, Appearance appearance, bool hovered) {
    testsupport::TestDisplayPreferences display(appearance);
    ViewPanel panel([&](Appearance shown) { return FlowButton("Go", kind, "↩", shown, [] {}); }, loop_, measurer_,
                    fonts_, display);
    panel.setSize(panel.fittingSize());
    ViewProbe probe(panel);
    if (hovered) {
      EXPECT_TRUE(probe.hover(By::label, "Go"));
    }
    const std::vector<const ShapeNode*> chrome = shapes(panel.tree());
    // The count is the same at rest and under the pointer: hovering has to change the fill of the
    // existing background, not add another shape.
    EXPECT_EQ(chrome.size(), kind == FlowButtonKind::secondary ? 2u : 1u) << "hovered: " << hovered;
    // A resting secondary or ghost button must carry a clear fill rather than none, because the
    // optional is dereferenced here. std::get throws if the paint is anything but a plain colour.
    return std::get<Color>(*chrome[0]->fill);
  }

  // These belong to the fixture so that they outlive the panels, which are locals of the helper
  // and the test body and refer to them.
  ManualMainLoop loop_;
  FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
};

TEST_F(HoveredButtonTest, HoverLaysTheKindsFillAndLeavingClearsIt) {
  struct Case {
    FlowButtonKind kind;
    Appearance appearance;
    Color rest;
    Color hovered;
  };
  const Color accent = TavroActionGlassPalette::accent;
  const Case cases[] = {
      {FlowButtonKind::primary, Appearance::dark, accent, accent.opacity(0.88)},
      {FlowButtonKind::primary, Appearance::light, accent, accent.opacity(0.88)},
      {FlowButtonKind::secondary, Appearance::dark, Color::clear(), Color::white(0.1)},
      {FlowButtonKind::secondary, Appearance::light, Color::clear(), Color::black(0.05)},
      {FlowButtonKind::ghost, Appearance::dark, Color::clear(), Color::white(0.07)},
      {FlowButtonKind::ghost, Appearance::light, Color::clear(), Color::black(0.04)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fillOf(c.kind, c.appearance, false), c.rest);
    EXPECT_EQ(fillOf(c.kind, c.appearance, true), c.hovered);
  }
  // fillOf cannot show the pointer leaving, as its panel ends with the call, so one panel is kept
  // through both moves. In the light appearance a hover that stayed would read black at 0.05
  // instead of clear.
  testsupport::TestDisplayPreferences light(Appearance::light);
  ViewPanel panel(
      [](Appearance appearance) { return FlowButton("Go", FlowButtonKind::secondary, "S", appearance, [] {}); }, loop_,
      measurer_, fonts_, light);
  panel.setSize(panel.fittingSize());
  ViewProbe probe(panel);
  probe.hover(By::label, "Go");
  probe.leave();
  EXPECT_EQ(std::get<Color>(*shapes(panel.tree())[0]->fill), Color::clear());
}

TEST(FlowButtonTest, ALongTitleIsCutToOneLine) {
  FixedWidthTextMeasurer measurer;
  // 37 characters at 6.5 points need 240.5, while the frame of 150 leaves 150 - 36 - 5 - 4.5 =
  // 104.5 once insets, gap and shortcut are taken off.
  const std::string title = "Send the quarterly report to everyone";
  const View row = FlowButton(title, FlowButtonKind::primary, "↩", Appearance::dark, [] {}).frame(150, std::nullopt);
  const PlacedView placed = layoutView(row, {}, measurer);
  const PlacedView* text = firstPlaced<TextNode>(placed);
  ASSERT_NE(text, nullptr);
  // The node keeps the whole title; shortening happens in the placement, so the string itself is
  // never changed.
  EXPECT_EQ(text->view->as<TextNode>()->text, title);
  EXPECT_EQ(text->frame.height, 15.6);  // one line of 13 points
  EXPECT_LT(text->frame.width, 6.5 * static_cast<double>(title.size()));
  EXPECT_EQ(text->maxLines, 1);
}

TEST(WindowDragHandleTest, AMouseDownBehindTheControlsDragsTheWindowAndAButtonDoesNot) {
  ManualMainLoop loop;
  FixedWidthTextMeasurer measurer;
  FontLibrary fonts;
  testsupport::TestDisplayPreferences display(Appearance::dark);
  int clicks = 0;
  ViewPanel panel(
      [&](Appearance appearance) {
        return VStack(Alignment::leading(), 0,
                      {FlowButton("Go", FlowButtonKind::primary, "↩", appearance, [&] { ++clicks; })})
            .frame(200, 100, Alignment::topLeading())
            .background(WindowDragHandle());
      },
      loop, measurer, fonts, display);
  panel.setSize({200, 100});
  ViewProbe probe(panel);
  // The button is 58.5 wide and stands at the leading edge, so x = 150 misses it and the press
  // falls through to the handle in the background.
  EXPECT_EQ(panel.mouseDown({150, 80}), PanelMouseDownResponse::kDragWindow);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(probe.click(By::label, "Go"), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(clicks, 1);
  // The handle draws nothing and is no element of its own.
  EXPECT_EQ(probe.elements().size(), 1u);
}

}  // namespace
}  // namespace zorvat
