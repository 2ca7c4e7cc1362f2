// The progress heads-up panel's view: the rules that sum a stage list up, and the chip and card
// as a user sees them (laid out with the fixed-width measurer, read through the accessibility
// tree, hovered and clicked).

#include "windows/progress_hud_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "ui/glass_palette.h"
#include "ui/view_panel.h"
#include "windows/progress_hud_row.h"
#include "windows/progress_hud_stage.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::ViewProbe;

// An omitted title becomes "Stage " plus the id, the prefix rowLabels() uses to pick stage rows
// out of the other buttons. A test passing its own title must keep that prefix if it reads rows
// that way.
FlowProgressItem stage(std::string id, std::string state, std::optional<double> progress = std::nullopt,
                       std::string title = "") {
  // The default title is built while id still holds its text; the next statement moves id away, so
  // the order of the two cannot be swapped.
  if (title.empty()) title = "Stage " + id;
  return FlowProgressItem{std::move(id), std::move(title), std::move(state), progress};
}

std::vector<std::string> ids(const std::vector<FlowProgressItem>& items) {
  std::vector<std::string> out;
  for (const FlowProgressItem& item : items) out.push_back(item.id);
  return out;
}

// The fraction is dropped, not rounded, so 0.999 gives 99 and a stage never reads 100 early. The
// case 0.29 guards against naive truncation: 0.29 * 100 in doubles is 28.999999999999996, which a
// bare cast to int would turn into 28, while 29 is expected. NaN counts as no progress and
// infinity as complete.
TEST(ProgressStageTest, PercentIsTheClampedProgressWithItsFractionDropped) {
  const std::pair<double, int> cases[] = {
      {0.42, 42},
      {0.29, 29},
      {0.999, 99},
      {1.7, 100},
      {1, 100},
      {-0.2, 0},
      {0, 0},
      {0.005, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 100},
  };
  for (const auto& [progress, percent] : cases) {
    // The number, the drawn text and the spoken value are checked against one expected percent, so
    // the three cannot drift apart for the same progress.
    EXPECT_EQ(progressPercent(progress), percent) << progress;
    EXPECT_EQ(percentText(progress), std::to_string(percent) + "%") << progress;
    EXPECT_EQ(percentAccessibilityValue(progress), std::to_string(percent) + " percent") << progress;
  }
}

// Both conditions must hold: the state is "awaiting" and the title contains the phrase. The phrase
// is matched as a substring without regard to case, so "click to reviewing" passes, but its
// spacing is literal and a doubled space fails.
TEST(ProgressStageTest, ReviewableIsAnAwaitingStageSayingClickToReviewInAnyCase) {
  const std::pair<FlowProgressItem, bool> cases[] = {
      {stage("a", "awaiting", std::nullopt, "Draft ready, click to review"), true},
      {stage("a", "awaiting", std::nullopt, "CLICK TO REVIEW the reply"), true},
      {stage("a", "awaiting", std::nullopt, "Click To Review"), true},
      {stage("a", "awaiting", std::nullopt, "click  to review"), false},
      {stage("a", "awaiting", std::nullopt, "click to reviewing"), true},
      {stage("a", "awaiting", std::nullopt, "Waiting for approval"), false},
      {stage("a", "running", std::nullopt, "click to review"), false},
      {stage("a", "succeeded", std::nullopt, "click to review"), false},
  };
  for (const auto& [item, reviewable] : cases) EXPECT_EQ(isReviewableStage(item), reviewable) << item.title;
}

// Precedence is failed, reviewable, running or awaiting, queued, then done, wherever the stages
// stand in the list. A failed stage beats a reviewable one before it, and a reviewable one beats a
// running stage. An awaiting stage without the review phrase counts as running. An empty list
// falls through to "Done".
TEST(ProgressHudSummaryTest, StatusTitleTakesTheFirstRuleThatMatches) {
  const FlowProgressItem review = stage("r", "awaiting", std::nullopt, "Reply drafted - click to review");
  const std::pair<std::vector<FlowProgressItem>, const char*> cases[] = {
      {{stage("a", "succeeded"), stage("b", "failed")}, "Failed"},
      {{review, stage("b", "failed")}, "Failed"},
      {{stage("a", "running"), review}, "Ready"},
      {{stage("a", "queued"), stage("b", "running")}, "Running"},
      {{stage("a", "awaiting")}, "Running"},
      {{stage("a", "queued")}, "Queued"},
      {{stage("a", "succeeded"), stage("b", "queued")}, "Queued"},
      {{stage("a", "succeeded"), stage("b", "succeeded")}, "Done"},
      {{}, "Done"},
  };
  for (const auto& [items, title] : cases) EXPECT_EQ(ProgressHudView::statusTitle(items), title) << title;
}

TEST(ProgressHudSummaryTest, SummaryProgressFollowsTheFirstRunningStageThenTheOthers) {
  const FlowProgressItem review = stage("r", "awaiting", std::nullopt, "click to review");
  const std::pair<std::vector<FlowProgressItem>, double> cases[] = {
      {{}, 1},
      {{stage("a", "running", 0.3), stage("b", "running", 0.9)}, 0.3},
      {{stage("a", "succeeded"), stage("b", "running")}, 0.12},
      {{stage("a", "running", 1.7)}, 1},
      {{stage("a", "running", -0.2)}, 0},
      {{stage("a", "queued"), review, stage("b", "running", 0.5)}, 0.5},
      {{stage("a", "queued"), review}, 1},
      {{stage("a", "awaiting"), stage("b", "queued")}, 0.85},
      {{stage("a", "succeeded"), stage("b", "failed")}, 0},
      {{stage("a", "queued")}, 0},
      {{stage("a", "succeeded"), stage("b", "succeeded")}, 1},
  };
  for (const auto& [items, summary] : cases) {
    EXPECT_DOUBLE_EQ(ProgressHudView::summaryProgress(items), summary) << ids(items).size();
  }
}

// The cap cuts the list from the end, except that a reviewable stage beyond it takes the last
// visible slot. With six stages and a cap of 4, stage 6 displaces stage 4, giving 1, 2, 3, 6 with
// two hidden. One already inside the cap stays in its place, so the order does not change. A cap
// of zero or below shows nothing and counts every stage as hidden.
TEST(ProgressHudSummaryTest, VisibleItemsCapTheListAndBringTheReviewableStageIn) {
  const FlowProgressItem review = stage("6", "awaiting", std::nullopt, "Ready - Click to Review");
  const std::vector<FlowProgressItem> five = {stage("1", "running"), stage("2", "queued"), stage("3", "queued"),
                                              stage("4", "queued"), stage("5", "queued")};
  std::vector<FlowProgressItem> sixWithReview = five;
  sixWithReview.push_back(review);
  // The reviewable stage stands second here, to show that it is neither moved to the last slot nor
  // listed twice.
  std::vector<FlowProgressItem> reviewShown = {stage("1", "queued"), review, stage("3", "queued"), stage("4", "queued"),
                                               stage("5", "queued")};
  struct Case {
    std::vector<FlowProgressItem> items;
    int cap;
    std::vector<std::string> visible;
    int hidden;
  };
  const Case cases[] = {
      {five, 4, {"1", "2", "3", "4"}, 1},
      {sixWithReview, 4, {"1", "2", "3", "6"}, 2},
      {reviewShown, 4, {"1", "6", "3", "4"}, 1},
      {{stage("1", "queued"), review}, 4, {"1", "6"}, 0},
      {sixWithReview, 0, {}, 6},
      {sixWithReview, -3, {}, 6},
      {sixWithReview, 1, {"6"}, 5},
      {{}, 4, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(ProgressHudView::visibleItems(c.items, c.cap)), c.visible) << c.items.size() << " cap " << c.cap;
    // Visible and hidden must add up to the list's size for each cap, since the "+N more" line is
    // read as the remainder of the rows.
    EXPECT_EQ(ProgressHudView::hiddenCount(c.items, c.cap), c.hidden) << c.items.size() << " cap " << c.cap;
  }
}

// The view over a model, as its panel hosts it: 390 wide expanded, 140 collapsed.
class ProgressHudViewTest : public ::testing::Test {
 protected:
  // The panel gets a function that builds the body afresh from model_, not a finished view, so
  // each rebuild sees the model's present state. Following the model is what lets show() and
  // setPinned() reach the screen once the loop has run.
  ProgressHudViewTest()
      : panel_([this](Appearance appearance) { return ProgressHudView::body(model_, callbacks(), appearance, false); },
               loop_, measurer_, fonts_, display_),
        probe_(panel_) {
    panel_.follow(model_);
  }

  // Each callback only records its name in calls_ and leaves the model alone. A click on the pin
  // or collapse control therefore does not change what is drawn; a test that wants the new look
  // sets the model itself.
  ProgressHudCallbacks callbacks() {
    return {.onTogglePin = [this] { calls_.push_back("pin"); },
            .onToggleCollapse = [this] { calls_.push_back("collapse"); },
            .onDismiss = [this] { calls_.push_back("dismiss"); },
            .onDismissItem = [this](const std::string& id) { calls_.push_back("dismiss " + id); },
            .onOpen = [this] { calls_.push_back("open"); }};
  }

  // The loop runs after both model changes, so the panel has taken them in before it is sized and
  // read. The width follows the form shown, while the height of 400 is just room to lay out in;
  // tests of the natural height ask fittingSize() instead.
  void show(std::vector<FlowProgressItem> items, bool collapsed = false) {
    model_.setItems(std::move(items));
    model_.setCollapsed(collapsed);
    loop_.runUntilIdle();
    panel_.setSize({collapsed ? 140.0 : 390.0, 400});
  }

  // The frames of the shapes filled with `color`, of those at the top of `within` when given.
  std::vector<Rect> shapesFilled(const Color& color, std::optional<Rect> within = std::nullopt) {
    std::vector<Rect> found;
    collectFilled(panel_.placed(), color, found);
    // Only the vertical position and height are compared. A progress fill shares those with its
    // track but may be much narrower, so matching the whole frame would find it only at 100
    // percent.
    if (within) std::erase_if(found, [&](const Rect& r) { return r.y != within->y || r.height != within->height; });
    return found;
  }

  // Walks the placed tree parent first and keeps shapes whose fill is exactly the given plain
  // colour. Shapes with no fill, or with a fill of another kind, are passed over, but their
  // children are still searched.
  static void collectFilled(const PlacedView& node, const Color& color, std::vector<Rect>& found) {
    if (const auto* shape = node.view->as<ShapeNode>(); shape != nullptr && shape->fill) {
      if (const auto* fill = std::get_if<Color>(&*shape->fill); fill != nullptr && *fill == color) {
        found.push_back(node.frame);
      }
    }
    for (const PlacedView& child : node.children) collectFilled(child, color, found);
  }

  std::vector<std::string> rowLabels() {
    std::vector<std::string> labels;
    for (const PanelAccessibilityNode& node : probe_.findAll(By::role, "AXButton")) {
      // rfind with position 0 is a starts-with test. It leaves out the header controls, and
      // "Dismiss stage" too, because that label does not begin with "Stage ".
      if (node.label.rfind("Stage ", 0) == 0) labels.push_back(node.label);
    }
    return labels;
  }

  // Declaration order matters here: members are built top to bottom and destroyed in reverse.
  // panel_ uses the loop, measurer, fonts and display settings, and its body reads model_, so all
  // of these must come before it, and probe_ must come after it.
  ManualMainLoop loop_;
  testsupport::FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  ProgressHudModel model_;
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  std::vector<std::string> calls_;
  ViewPanel panel_;
  ViewProbe probe_;
};

TEST_F(ProgressHudViewTest, FiveStagesListFourRowsAndCountTheFifth) {
  show({stage("1", "running", 0.5), stage("2", "queued"), stage("3", "queued"), stage("4", "queued"),
        stage("5", "queued")});
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"Stage 1", "Stage 2", "Stage 3", "Stage 4"}));
  const std::optional<PanelAccessibilityNode> more = probe_.find(By::text, "+1 more");
  ASSERT_TRUE(more);
  const PanelAccessibilityNode lastRow = *probe_.find(By::label, "Stage 4");
  // The rows end 6 points above the line, which ends 12 points above the card's bottom.
  EXPECT_DOUBLE_EQ(more->frame.y, lastRow.frame.y + lastRow.frame.height + 6);
  EXPECT_DOUBLE_EQ(more->frame.x, 16);
  EXPECT_DOUBLE_EQ(panel_.fittingSize().height, more->frame.y + more->frame.height + 12);

  // With nothing hidden the count line is left out altogether instead of reading "+0 more", and
  // the card then ends 14 points below its last row.
  show({stage("1", "running", 0.5), stage("2", "queued")});
  const PanelAccessibilityNode last = *probe_.find(By::label, "Stage 2");
  EXPECT_FALSE(probe_.find(By::text, "+0 more"));
  EXPECT_DOUBLE_EQ(panel_.fittingSize().height, last.frame.y + last.frame.height + 14);
}

// The reviewable stage is brought into row four in place of stage 4, which leaves stages 4 and 5
// behind "+2 more". The header draws the status title in capitals, hence READY for "Ready".
TEST_F(ProgressHudViewTest, ASixthStageAwaitingReviewTakesTheFourthRowAndFillsTheChip) {
  std::vector<FlowProgressItem> items = {stage("1", "succeeded"), stage("2", "succeeded"), stage("3", "queued"),
                                         stage("4", "queued"), stage("5", "queued")};
  items.push_back(stage("6", "awaiting", std::nullopt, "Stage 6: Click To Review"));
  show(items);
  EXPECT_EQ(rowLabels(), (std::vector<std::string>{"Stage 1", "Stage 2", "Stage 3", "Stage 6: Click To Review"}));
  EXPECT_TRUE(probe_.find(By::text, "+2 more"));
  EXPECT_TRUE(probe_.find(By::text, "READY"));
  show(items, true);
  // No stage is running, so the reviewable one decides the summary and the chip reads full,
  // although three stages are still queued.
  EXPECT_EQ(probe_.find(By::label, "Current task progress")->value, "100 percent");
}

TEST_F(ProgressHudViewTest, AReviewableRowNeverShowsItsDismissControlAndStillOpens) {
  show({stage("1", "queued"), stage("2", "awaiting", std::nullopt, "Stage 2 click to review")});
  ASSERT_TRUE(probe_.hover(By::label, "Stage 2 click to review"));
  EXPECT_FALSE(probe_.find(By::label, "Dismiss stage"));
  ASSERT_TRUE(probe_.click(By::label, "Stage 2 click to review"));
  // Hovering the ordinary row proves that the control can appear in this list at all, so its
  // absence above comes from the reviewable stage and not from a hover that failed to arrive.
  ASSERT_TRUE(probe_.hover(By::label, "Stage 1"));
  EXPECT_EQ(probe_.findAll(By::label, "Dismiss stage").size(), 1u);
  EXPECT_EQ(calls_, std::vector<std::string>{"open"});
}

TEST_F(ProgressHudViewTest, ARowsDismissControlWakesOnlyUnderThePointer) {
  show({stage("1", "running", 0.4), stage("2", "queued")});
  EXPECT_FALSE(probe_.find(By::label, "Dismiss stage")) << "invisible until the row is hovered";
  ASSERT_TRUE(probe_.hover(By::label, "Stage 1"));
  const std::optional<PanelAccessibilityNode> control = probe_.find(By::label, "Dismiss stage");
  ASSERT_TRUE(control);
  // The point is taken while the control exists, because it leaves the accessibility tree once the
  // pointer goes and could not be located afterwards.
  const Point at = ViewProbe::centre(control->frame);

  // Away from the row the control goes again, and a click where it stood opens the task.
  probe_.leave();
  EXPECT_FALSE(probe_.find(By::label, "Dismiss stage"));
  panel_.mouseDown(at);
  EXPECT_EQ(calls_, std::vector<std::string>{"open"});

  // Under the pointer the control lights its own background and takes the click.
  const Color lit = Color::white(0.10);
  ASSERT_TRUE(probe_.hover(By::label, "Stage 1"));
  // Hovering the row reveals the control without lighting it; the background needs the pointer on
  // the control itself.
  EXPECT_TRUE(shapesFilled(lit).empty());
  panel_.pointerMoved(at);
  ASSERT_EQ(shapesFilled(lit).size(), 1u);
  EXPECT_EQ(shapesFilled(lit).front(), control->frame);
  panel_.mouseDown(at);
  // The press adds "dismiss 1" and no second "open", so the control takes the click and the row
  // beneath it does not react as well.
  EXPECT_EQ(calls_, (std::vector<std::string>{"open", "dismiss 1"}));
}

TEST_F(ProgressHudViewTest, ARunningStageWithoutProgressHasNoBarAndNoPercent) {
  show({stage("1", "running"), stage("2", "queued")});
  EXPECT_FALSE(probe_.find(By::label, "Task stage progress"));
  // Row titles are exposed as button labels, not static text, so a percent drawn in the row would
  // raise this count to two.
  EXPECT_EQ(probe_.findAll(By::role, "AXStaticText").size(), 1u) << "the status title alone:\n" << probe_.dump();
  show({stage("1", "running"), stage("2", "queued")}, true);
  EXPECT_EQ(probe_.find(By::label, "Current task progress")->value, "12 percent");
}

// The text drops the fraction but the bar does not: 0.999 reads 99% and fills 0.999 of the track.
// At 0.42 a track 338 points wide is filled for 141.96 points.
TEST_F(ProgressHudViewTest, ProgressIsClampedInEveryDisplay) {
  struct Case {
    double progress;
    const char* text;
    const char* value;
    double share;
  };
  const Case cases[] = {{1.7, "100%", "100 percent", 1},
                        {-0.2, "0%", "0 percent", 0},
                        {0.999, "99%", "99 percent", 0.999},
                        {0.42, "42%", "42 percent", 0.42}};
  const Color accent = TavroActionGlassPalette::accent;
  for (const Case& c : cases) {
    show({stage("1", "running", c.progress)});
    EXPECT_TRUE(probe_.find(By::text, c.text)) << c.progress;
    const std::optional<PanelAccessibilityNode> bar = probe_.find(By::label, "Task stage progress");
    ASSERT_TRUE(bar) << c.progress;
    EXPECT_EQ(bar->value, c.value);
    // The fill starts at the track's leading end and covers the clamped share of its width.
    const std::vector<Rect> fills = shapesFilled(accent, bar->frame);
    // One fill is expected even at zero progress, where the shape remains with no width. The track
    // has another colour and is not counted.
    ASSERT_EQ(fills.size(), 1u) << c.progress;
    EXPECT_DOUBLE_EQ(fills.front().x, bar->frame.x);
    EXPECT_NEAR(fills.front().width, bar->frame.width * c.share, 1e-9) << c.progress;

    show({stage("1", "running", c.progress)}, true);
    const std::optional<PanelAccessibilityNode> summary = probe_.find(By::label, "Current task progress");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->value, c.value);
    const std::vector<Rect> chipFills = shapesFilled(accent, summary->frame);
    ASSERT_EQ(chipFills.size(), 1u);
    EXPECT_NEAR(chipFills.front().width, summary->frame.width * c.share, 1e-9) << c.progress;
  }
}

// The chip's parts must use up its 140 points exactly. The bar starts at 35, after the 9-point
// padding, the 18-point mark and an 8-point gap, and the expand control ends at 131. The bar takes
// what remains, 88 points less the width of that control, and must keep at least 48.
TEST_F(ProgressHudViewTest, TheChipIs140WideWithItsBarBetweenTheMarkAndTheExpandControl) {
  show({stage("1", "running", 0.5)}, true);
  const Size size = panel_.fittingSize();
  EXPECT_DOUBLE_EQ(size.width, 140);
  const PanelAccessibilityNode bar = *probe_.find(By::label, "Current task progress");
  const PanelAccessibilityNode expand = *probe_.find(By::symbol, "chevron.up");
  EXPECT_DOUBLE_EQ(bar.frame.height, 5);
  EXPECT_GE(bar.frame.width, 48);
  EXPECT_DOUBLE_EQ(bar.frame.x, 9 + 18 + 8);
  EXPECT_DOUBLE_EQ(expand.frame.x, bar.frame.x + bar.frame.width + 8);
  EXPECT_DOUBLE_EQ(expand.frame.x + expand.frame.width, 140 - 9);
  ASSERT_TRUE(probe_.click(By::symbol, "chevron.up"));
  EXPECT_EQ(calls_, std::vector<std::string>{"collapse"});
}

TEST_F(ProgressHudViewTest, HeaderControlsCallTheirCallbacksAndThePinShowsItsState) {
  show({stage("1", "queued")});
  EXPECT_TRUE(probe_.find(By::symbol, "pin"));
  EXPECT_FALSE(probe_.find(By::symbol, "pin.fill"));
  ASSERT_TRUE(probe_.click(By::symbol, "pin"));
  ASSERT_TRUE(probe_.click(By::symbol, "chevron.down"));
  ASSERT_TRUE(probe_.click(By::symbol, "xmark"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"pin", "collapse", "dismiss"}));
  // The earlier click on the pin only recorded a call, so the pinned state is set on the model
  // directly and the loop is run to redraw the header.
  model_.setPinned(true);
  loop_.runUntilIdle();
  EXPECT_TRUE(probe_.find(By::symbol, "pin.fill"));
  // This relies on the probe matching symbols whole: a prefix match would find "pin.fill" here.
  EXPECT_FALSE(probe_.find(By::symbol, "pin"));
}

// The header reads FAILED although an awaiting and a queued stage are also listed, since a failure
// outranks both. Exactly one stage carries the check mark and exactly one an activity indicator.
TEST_F(ProgressHudViewTest, StatusMarksFollowTheStageState) {
  show({stage("1", "succeeded"), stage("2", "awaiting"), stage("3", "failed"), stage("4", "queued")});
  EXPECT_EQ(probe_.findAll(By::symbol, "checkmark.circle.fill").size(), 1u);
  EXPECT_EQ(probe_.findAll(By::role, "AXProgressIndicator").size(), 1u);
  EXPECT_TRUE(probe_.find(By::text, "FAILED"));
}

// Pins the whole layout; each entry ends with x, y, width and height. Rows are inset 14 points on
// each side (390 - 28 = 362) and stand 8 apart: 50 + 41.2 + 8 = 99.2. The running row is 12 points
// taller for its bar. The succeeded stage reports progress 1 yet shows only its check mark. What a
// row contains is listed before the row's own button. The fixed-width measurer keeps text sizes
// independent of installed fonts.
TEST_F(ProgressHudViewTest, ExpandedCardGolden) {
  show({stage("read", "succeeded", 1, "Read the thread"), stage("draft", "running", 0.42, "Draft the agenda"),
        stage("attach", "queued", std::nullopt, "Attach the notes")});
  EXPECT_EQ(probe_.dump(),
            "AXStaticText value=\"RUNNING\" (51 16.2 63 21.6)\n"
            "AXButton \"pin\" (302 18 18 18)\n"
            "AXButton \"chevron.down\" (329 18 18 18)\n"
            "AXButton \"xmark\" (356 18 18 18)\n"
            "AXImage \"checkmark.circle.fill\" (316.8 61 19.2 19.2)\n"
            "AXButton \"Read the thread\" (14 50 362 41.2)\n"
            "AXStaticText value=\"42%\" (318 111.6 18 14.4)\n"
            "AXGroup \"Task stage progress\" value=\"42 percent\" (26 136.4 338 6)\n"
            "AXButton \"Draft the agenda\" (14 99.2 362 53.2)\n"
            "AXButton \"Attach the notes\" (14 160.4 362 41.2)\n");
}

}  // namespace
}  // namespace zorvat
