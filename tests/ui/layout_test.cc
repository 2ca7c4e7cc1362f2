/*
 * Checks the sizes and positions that layoutView() gives to view trees, mostly through tables: a
 * case builds a tree, lays it out for a proposed size, then compares the root's size and the
 * frames of chosen descendants. A fixed-width measurer stands in for real fonts, so each expected
 * number can be worked out by hand. The tests after the tables cover inherited text styles, the
 * measurer's own wrapping, line limits, the number of measurements and senseless sizes.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/fixed_width_text_measurer.h"

namespace zorvat {
namespace {

using testsupport::FixedWidthTextMeasurer;

// Font size 10: a character is 5 points wide, a line 12 points tall.
const Font kTen{10};

View text(std::string_view s) { return Text(s).font(kTen); }
View box(double w, double h) { return Rectangle().frame(w, h); }
// Takes what it is offered, from 10 to 50 points tall.
View stretch() { return Rectangle().frame(FlexibleFrame().minHeight(10).maxHeight(50)); }

// An expected position in the root's coordinates, not the parent's. Path {1, 0} is the first child
// of the root's second child.
struct ExpectedFrame {
  std::vector<std::size_t> path;  // child indices from the root
  Rect frame;
};

// One row of a table. A proposal of nullopt offers no size in that direction, so the view picks
// its ideal one. The size is what the root must take, and frames lists just the descendants worth
// checking. The name becomes a test name: letters, digits and underscores only, unique within its
// suite.
struct LayoutCase {
  std::string name;
  std::function<View()> build;
  ProposedSize proposal;
  Size size;
  std::vector<ExpectedFrame> frames;
};

// Walks down from the root one index at a time; an empty path gives the root itself. The result
// refers into the placed tree and is valid only as long as that is.
const PlacedView& at(const PlacedView& root, const std::vector<std::size_t>& path) {
  const PlacedView* node = &root;
  for (std::size_t i : path) {
    // Checked access, so a wrong path in a table fails the test and does not read past the end.
    node = &node->children.at(i);
  }
  return *node;
}

std::string describe(const Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
         std::to_string(r.height) + ")";
}

class LayoutTableTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTableTest, PlacesEveryViewWhereAStackLayoutWould) {
  const LayoutCase& c = GetParam();
  FixedWidthTextMeasurer measurer;
  const View root = c.build();
  const PlacedView placed = layoutView(root, c.proposal, measurer);
  // The root is placed at the origin with the size it chose, which may be smaller or larger than
  // the proposal.
  EXPECT_EQ(placed.frame, (Rect{0, 0, c.size.width, c.size.height})) << describe(placed.frame);
  for (const ExpectedFrame& e : c.frames) {
    const Rect& got = at(placed, e.path).frame;
    EXPECT_EQ(got, e.frame) << "at path of length " << e.path.size() << ": " << describe(got);
  }
}

constexpr double kInf = kUnbounded;

// In these cases a stack's size follows from its children and spacing: it may stay below the
// offer, or exceed it when the children cannot shrink.
INSTANTIATE_TEST_SUITE_P(
    Stacks, LayoutTableTest,
    ::testing::Values(LayoutCase{"HStackCentresChildrenAndAddsSpacing",
                                 [] {
                                   // Width is 20 + 10 + 30 = 60. The lower box is centred in the
                                   // height of 20, at (20 - 10) / 2 = 5.
                                   return HStack(Alignment::center(), 10, {box(20, 10), box(30, 20)});
                                 },
                                 {200, 100},
                                 {60, 20},
                                 {{{0}, {0, 5, 20, 10}}, {{1}, {30, 0, 30, 20}}}},
                      LayoutCase{"VStackAlignsToTheTrailingEdge",
                                 [] {
                                   // The texts are 10 and 20 wide, so the shorter starts at 20 -
                                   // 10 = 10. The second line starts at 12 + 4 = 16.
                                   return VStack(Alignment::trailing(), 4, {text("ab"), text("abcd")});
                                 },
                                 {100, 100},
                                 {20, 28},
                                 {{{0}, {10, 0, 10, 12}}, {{1}, {0, 16, 20, 12}}}},
                      LayoutCase{"SpacerTakesWhatTheOthersLeave",
                                 [] {
                                   // The texts use 20 + 10, leaving 70 for the spacer. It has no
                                   // height of its own, so centring puts it at y 6.
                                   return HStack(Alignment::center(), 0, {text("abcd"), Spacer(), text("ab")});
                                 },
                                 {100, 50},
                                 {100, 12},
                                 {{{1}, {20, 6, 70, 0}}, {{2}, {90, 0, 10, 12}}}},
                      LayoutCase{"TextBesideASpacerTakesAllButTheSpacersMinimum",
                                 [] {
                                   // The text is offered 68 - 10 - 8 = 50 and wraps to 45. The 5
                                   // it leaves go to the spacer, which grows from 8 to 13.
                                   return HStack(Alignment::top(), 0, {text("aaaa aaaa aaaa"), Spacer(8), box(10, 10)});
                                 },
                                 {68, 50},
                                 {68, 24},
                                 {{{0}, {0, 0, 45, 24}}, {{1}, {45, 0, 13, 0}}, {{2}, {58, 0, 10, 10}}}},
                      LayoutCase{"SpacersShareWhatIsLeftEqually",
                                 [] {
                                   // (50 - 10) / 2 = 20 for each spacer.
                                   return HStack(Alignment::top(), 0, {Spacer(), box(10, 10), Spacer()});
                                 },
                                 {50, 50},
                                 {50, 10},
                                 {{{1}, {20, 0, 10, 10}}, {{2}, {30, 0, 20, 0}}}},
                      LayoutCase{"SpacerKeepsItsMinimumWhenSpaceRunsOut",
                                 [] {
                                   // Nothing here can shrink, so the stack comes to 80 + 8 + 30 =
                                   // 118 and overflows the 100 offered.
                                   return HStack(Alignment::center(), 0, {box(80, 10), Spacer(8), box(30, 10)});
                                 },
                                 {100, 50},
                                 {118, 10},
                                 {{{1}, {80, 5, 8, 0}}, {{2}, {88, 0, 30, 10}}}},
                      LayoutCase{"LeastFlexibleChildIsServedFirstSoTextWraps",
                                 // The fixed box takes its 30 first; the text wraps into the 30 left.
                                 [] {
                                   // Wrapped, the text uses only 20 of its 30, so the stack is 50
                                   // wide and not 60.
                                   return HStack(Alignment::top(), 0, {text("aaaa aaaa"), box(30, 10)});
                                 },
                                 {60, 100},
                                 {50, 24},
                                 {{{0}, {0, 0, 20, 24}}, {{1}, {20, 0, 30, 10}}}},
                      LayoutCase{"TwoFlexibleTextsShareTheSpaceEqually",
                                 [] {
                                   // Each is offered 30, too little for the 45 of one line, and
                                   // wraps to 20.
                                   return HStack(Alignment::top(), 0, {text("aaaa aaaa"), text("bbbb bbbb")});
                                 },
                                 {60, 100},
                                 {40, 24},
                                 {{{0}, {0, 0, 20, 24}}, {{1}, {20, 0, 20, 24}}}},
                      LayoutCase{"VerticalSpacerPushesTheLastRowDown",
                                 [] {
                                   // Two lines of 12 leave 76 for the spacer, so the last one
                                   // starts at 12 + 76 = 88.
                                   return VStack(Alignment::leading(), 0, {text("ab"), Spacer(), text("ab")});
                                 },
                                 {50, 100},
                                 {10, 100},
                                 {{{2}, {0, 88, 10, 12}}}},
                      LayoutCase{
                          "DividerRunsAcrossItsStack",
                          [] {
                            // The divider is 1 thick and takes the full width offered, which
                            // widens the stack from 10 to 50.
                            return VStack(Alignment::leading(), 0, {text("ab"), Divider(Color::black()), text("ab")});
                          },
                          {50, 100},
                          {50, 25},
                          {{{1}, {0, 12, 50, 1}}, {{2}, {0, 13, 10, 12}}}},
                      LayoutCase{"ZStackAlignsLayersTopTrailing",
                                 [] {
                                   // The largest layer sets the size; the small one is pushed
                                   // right by 40 - 10 = 30.
                                   return ZStack(Alignment::topTrailing(), {box(40, 30), box(10, 10)});
                                 },
                                 {100, 100},
                                 {40, 30},
                                 {{{1}, {30, 0, 10, 10}}}},
                      LayoutCase{"StackGivenNoWidthTakesItsChildrensIdealWidths",
                                 [] {
                                   // With no width offered the text stays on one line and the
                                   // spacer falls back to its minimum: 45 + 5 + 3 = 53.
                                   return HStack(Alignment::center(), 5, {text("aaaa aaaa"), Spacer(3)});
                                 },
                                 {std::nullopt, std::nullopt},
                                 {53, 12},
                                 {{{0}, {0, 0, 45, 12}}}}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A stretch() takes between 10 and 50 points of height. A higher priority is served first, but
// only from what remains once the least heights of the others are set aside.
INSTANTIATE_TEST_SUITE_P(
    Priorities, LayoutTableTest,
    ::testing::Values(
        LayoutCase{"AlikeChildrenShareTheSpaceEqually",
                   [] {
                     return VStack(Alignment::leading(), 0, {stretch(), stretch()});
                   },
                   {20, 70},
                   {20, 70},
                   {{{0}, {0, 0, 20, 35}}, {{1}, {0, 35, 20, 35}}}},
        LayoutCase{"HigherPriorityIsServedFirstLeavingTheOthersTheirLeast",
                   [] {
                     // The others need at least 10 + 12 = 22. Of the remaining 58 the prioritised
                     // view takes its maximum of 50, which leaves 30: 12 for the text and 18 for
                     // the first view.
                     return VStack(Alignment::leading(), 0, {stretch(), text("ab"), stretch().layoutPriority(1)});
                   },
                   {20, 80},
                   {20, 80},
                   {{{0}, {0, 0, 20, 18}}, {{1}, {0, 18, 10, 12}}, {{2}, {0, 30, 20, 50}}}},
        LayoutCase{"HigherPriorityGivesUpWhatTheOthersLeastNeed",
                   [] {
                     // Same tree with only 40: the prioritised view gets 40 - 22 = 18, and the
                     // others are held at their least.
                     return VStack(Alignment::leading(), 0, {stretch(), text("ab"), stretch().layoutPriority(1)});
                   },
                   {20, 40},
                   {20, 40},
                   {{{0}, {0, 0, 20, 10}}, {{1}, {0, 10, 10, 12}}, {{2}, {0, 22, 20, 18}}}},
        LayoutCase{"APriorityStaysWithItsViewThroughTheModifiersAfterIt",
                   [] {
                     // padding() and background() wrap the view in further nodes, and the stack
                     // sees only the outermost. The priority has to be carried out to it, giving
                     // the same frames as for the bare view at 80.
                     return VStack(Alignment::leading(), 0,
                                   movedViews(stretch(), text("ab"),
                                              stretch().layoutPriority(1).padding(0).background(Rectangle())));
                   },
                   {20, 80},
                   {20, 80},
                   {{{0}, {0, 0, 20, 18}}, {{1}, {0, 18, 10, 12}}, {{2}, {0, 30, 20, 50}}}}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A frame may differ in size from its child, which it then aligns, centred by default: in 24 x 24
// a 10 x 12 text sits at (7, 6). A maximum height of 30 leaves room for two lines of 12, centred
// with 3 above. A minimum width of 220 holds even when only 100 is offered.
INSTANTIATE_TEST_SUITE_P(
    Frames, LayoutTableTest,
    ::testing::Values(
        LayoutCase{"FixedFrameCentresItsChild",
                   [] { return text("ab").frame(24, 24); },
                   {100, 100},
                   {24, 24},
                   {{{0}, {7, 6, 10, 12}}}},
        LayoutCase{"FixedWidthOnlyTakesTheChildsHeight",
                   [] { return text("aaaa aaaa").frame(30, std::nullopt); },
                   {100, 100},
                   {30, 24},
                   {{{0}, {5, 0, 20, 24}}}},
        LayoutCase{"MinimumFrameGrowsPastItsChild",
                   [] {
                     // The frame grows to its minimum and no further, though 260 x 64 is offered.
                     // Leading fixes only the horizontal place; vertically the text is centred at
                     // (48 - 12) / 2 = 18.
                     return text("ab").frame(
                         FlexibleFrame().minWidth(220).minHeight(48).alignment(Alignment::leading()));
                   },
                   {260, 64},
                   {220, 48},
                   {{{0}, {0, 18, 10, 12}}}},
        LayoutCase{"MinimumFrameRefusesToShrinkBelowItsMinimum",
                   [] { return text("ab").frame(FlexibleFrame().minWidth(220)); },
                   {100, 64},
                   {220, 12},
                   {}},
        LayoutCase{"InfiniteMaximumTakesAllThatIsOffered",
                   [] { return text("ab").frame(FlexibleFrame().maxWidth(kInf).alignment(Alignment::leading())); },
                   {150, 40},
                   {150, 12},
                   {{{0}, {0, 0, 10, 12}}}},
        LayoutCase{"MaximumFrameClampsWhatItOffers",
                   [] { return text("aaaa aaaa aaaa").frame(FlexibleFrame().maxWidth(50)); },
                   {200, 100},
                   {50, 24},
                   {{{0}, {2.5, 0, 45, 24}}}},
        LayoutCase{"MaximumHeightCutsATextToTheLinesThatFit",
                   [] { return text("aa aa aa aa").frame(FlexibleFrame().maxHeight(30)); },
                   {10, 100},
                   {10, 30},
                   {{{0}, {0, 3, 10, 24}}}},
        LayoutCase{"FixedSizeRefusesCompression",
                   [] {
                     // The text keeps its 45 in an offer of 20, the spacer shrinks to nothing, and
                     // the stack reports the overflow as its own width.
                     return HStack(Alignment::center(), 0, {text("aaaa aaaa").fixedSize(), Spacer()});
                   },
                   {20, 50},
                   {45, 12},
                   {{{0}, {0, 0, 45, 12}}}},
        LayoutCase{"VerticalFixedSizeKeepsAllLinesAtTheOfferedWidth",
                   [] { return text("aa aa aa").fixedSize(false, true); },
                   {10, 12},
                   {10, 36},
                   {}},
        LayoutCase{"FlexibleFrameInAStackTakesTheRest",
                   [] {
                     // The fixed boxes and both gaps use 60 of the 120, so the frame is 60 wide.
                     // The text inside wraps to 45 and keeps to the leading edge; the last box
                     // starts at 20 + 10 + 60 + 10 = 100.
                     return HStack(
                         Alignment::top(), 10,
                         {box(20, 20),
                          text("aaaa aaaa aaaa").frame(FlexibleFrame().maxWidth(kInf).alignment(Alignment::leading())),
                          box(20, 20)});
                   },
                   {120, 100},
                   {120, 24},
                   {{{1}, {30, 0, 60, 24}}, {{1, 0}, {30, 0, 45, 24}}, {{2}, {100, 0, 20, 20}}}}),
    [](const auto& testInfo) { return testInfo.param.name; });

// At 5 points a character, a width of 50 holds "aaaa aaaa" (45) but not a third word, and a word
// of 12 characters fills three lines of 25. Backgrounds and overlays come second among the
// children, after the content, and do not change its size.
INSTANTIATE_TEST_SUITE_P(
    TextAndModifiers, LayoutTableTest,
    ::testing::Values(
        LayoutCase{"TextWrapsToTheOfferedWidth", [] { return text("aaaa aaaa aaaa"); }, {50, 100}, {45, 24}, {}},
        LayoutCase{"LongWordBreaksBetweenCharacters", [] { return text("aaaaaaaaaaaa"); }, {25, 100}, {25, 36}, {}},
        LayoutCase{"LineLimitCutsTheText", [] { return text("aa aa aa aa").lineLimit(2); }, {15, 100}, {15, 24}, {}},
        LayoutCase{
            "OneLineTextIsCutAtTheTail", [] { return text("aaaa aaaa aaaa").lineLimit(1); }, {30, 100}, {30, 12}, {}},
        LayoutCase{
            "LineBreaksCountAsLines", [] { return text("a\nbb\nccc"); }, {std::nullopt, std::nullopt}, {15, 36}, {}},
        LayoutCase{"PaddingInsetsEachEdge",
                   [] {
                     // The insets run top, left, bottom, right: the text lands at (2, 1), and the
                     // size is 2 + 10 + 4 by 1 + 12 + 3.
                     return text("ab").padding(EdgeInsets{1, 2, 3, 4});
                   },
                   {100, 100},
                   {16, 16},
                   {{{0}, {2, 1, 10, 12}}}},
        LayoutCase{"PaddingShrinksTheWidthTheTextWrapsIn",
                   [] { return text("aaaa aaaa").padding(EdgeInsets::symmetric(10, 0)); },
                   {40, 100},
                   {40, 24},
                   {{{0}, {10, 0, 20, 24}}}},
        LayoutCase{"BackgroundTakesTheContentsFrame",
                   [] { return text("abcd").padding(3).background(Rectangle()); },
                   {100, 100},
                   {26, 18},
                   {{{1}, {0, 0, 26, 18}}}},
        LayoutCase{"OverlayIsAlignedInTheContent",
                   [] { return box(40, 20).overlay(box(4, 4), Alignment::topTrailing()); },
                   {100, 100},
                   {40, 20},
                   {{{1}, {36, 0, 4, 4}}}},
        LayoutCase{"SymbolIsASquareAtItsFontSize",
                   [] {
                     // At font size 10 the symbol takes 12 x 12, as tall as a line of text, so the
                     // row is 12 + 10 = 22 wide.
                     return HStack(Alignment::center(), 0, {Image(Symbol::xmark).font(kTen), text("ab")});
                   },
                   {100, 100},
                   {22, 12},
                   {{{0}, {0, 0, 12, 12}}}},
        LayoutCase{
            "ShapeWithoutAProposalTakesItsIdealSize", [] { return Circle().fixedSize(); }, {100, 100}, {10, 10}, {}},
        LayoutCase{
            "WrappersPassTheFrameThrough",
            [] {
              // Each of the four modifiers adds a node around the text, which is why the path down
              // to it has four steps.
              return text("ab").opacity(0.5).clipShape(Shape::capsule()).shadow(Color::black(), 4).compositingGroup();
            },
            {100, 100},
            {10, 12},
            {{{0, 0, 0, 0}, {0, 0, 10, 12}}}}),
    [](const auto& testInfo) { return testInfo.param.name; });

// The font is passed down when the modifier is applied, so it can be read from the view tree
// without any layout. A text that has set its own font keeps it.
TEST(LayoutTest, TextModifiersOnAContainerStyleOnlyTextsWithoutTheirOwn) {
  const View root = VStack(Alignment::leading(), 0, {Text("a"), Text("b").font(Font{20})}).font(kTen);
  EXPECT_EQ(std::get<TextNode>(root.children[0].content).font, kTen);
  EXPECT_EQ(std::get<TextNode>(root.children[1].content).font, Font{20});
}

// The fake wraps as the Pango measurer does: words whole, a longer word between its clusters,
// which stay whole (a character is half the font size wide: 3 to a 30-point line at size 20).
TEST(LayoutTest, TheFakeMeasurerBreaksALongWordBetweenWholeClusters) {
  FixedWidthTextMeasurer measurer;
  struct Case {
    const char* name;
    std::string text;
    int lines;
  };
  // "abcdefg" splits 3 + 3 + 1. "cde" no longer fits after "ab " and moves down whole. The emoji
  // family is wider than a line but is not split, so "ab" and "cd" go on lines of their own. CR LF
  // counts as one break, not two. \U takes exactly eight hex digits, so the "cd" after it stays
  // text.
  const Case cases[] = {
      {"a word longer than the line", "abcdefg", 3},
      {"a word moves whole to the next line first", "ab cde", 2},
      {"combining marks stay with their letters", "e\u0301e\u0301e\u0301", 3},
      {"an emoji family takes a line of its own", "ab\U0001F468\u200D\U0001F469\u200D\U0001F467cd", 3},
      {"a CR LF ends its line", "ab\r\ncd", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measurer.measure(c.text, {20}, 30, 0).lineCount, c.lines) << c.name;
  }
}

// maxLines is how the placed tree says where to cut a text, whether the limit came from
// lineLimit() or from too little height. Zero means that no limit applies.
TEST(LayoutTest, PlacedTextsCarryTheLinesTheyShow) {
  FixedWidthTextMeasurer measurer;
  const View limited = text("aa aa aa aa").lineLimit(2);
  EXPECT_EQ(layoutView(limited, {15, 100}, measurer).maxLines, 2);
  const View squeezed = text("aa aa aa aa").frame(FlexibleFrame().maxHeight(30));
  // The frame is the root here and the text its child: 30 / 12 gives two whole lines.
  EXPECT_EQ(layoutView(squeezed, {10, 100}, measurer).children[0].maxLines, 2) << "two lines fit in 30 points";
  const View free = text("aa aa aa aa");
  // Four lines of 12 need 48 of the 100 offered, so nothing is cut.
  EXPECT_EQ(layoutView(free, {10, 100}, measurer).maxLines, 0);
}

TEST(LayoutTest, UppercasedTextMeasuresTheUpperCaseForm) {
  const View root = text("straße").uppercased();
  // The conversion happens when the modifier is applied and can lengthen the text: ß becomes SS,
  // so six letters turn into seven and measure 7 * 5 = 35.
  EXPECT_EQ(std::get<TextNode>(root.content).text, "STRASSE");
  FixedWidthTextMeasurer measurer;
  EXPECT_EQ(measureView(root, {}, measurer), (Size{35, 12}));
}

// A stack may measure a child more than once while sharing out space. If that multiplied at each
// level, even two measurements per level would come to 2^12 = 4096 for the innermost text, well
// over the bound.
TEST(LayoutTest, DeepNestingMeasuresEachTextAFewTimesNotExponentially) {
  View nested = text("aa aa");
  for (int depth = 0; depth < 12; ++depth) {
    // Each round makes the tree so far the first child of a new stack, so the first text ends up
    // 12 stacks deep.
    nested = HStack(Alignment::center(), 2, {std::move(nested), text("b"), Spacer()});
  }
  FixedWidthTextMeasurer measurer;
  const PlacedView placed = layoutView(nested, {300, 100}, measurer);
  // The contents need only 25 + 12 * 9 = 133, so it is the spacers that fill the 300.
  EXPECT_EQ(placed.frame.width, 300);
  EXPECT_LT(measurer.measureCount, 2000);
}

TEST(LayoutTest, NonsenseSizesNeverCrashOrGiveNegativeFrames) {
  FixedWidthTextMeasurer measurer;
  // Combines a negative spacing, padding and width with an empty text that is limited to zero
  // lines.
  const View root = VStack(Alignment::center(), -5, {text("ab").padding(-3), box(-10, 5), text("").lineLimit(0)});
  // Nothing, less than nothing, unbounded space and no proposal at all.
  for (const ProposedSize p : {ProposedSize{0, 0}, ProposedSize{-10, -10}, ProposedSize{kInf, kInf}, ProposedSize{}}) {
    const PlacedView placed = layoutView(root, p, measurer);
    // Stops here if a child is lacking, since the next check indexes into the children.
    ASSERT_EQ(placed.children.size(), 3u);
    // The width of -10 is clamped to 0 and not passed on as a negative frame.
    EXPECT_EQ(placed.children[1].frame.width, 0);
    // The spacing of -5 pulls the rows together but must not turn the total negative.
    EXPECT_GE(placed.frame.height, 0);
  }
}

}  // namespace
}  // namespace zorvat
