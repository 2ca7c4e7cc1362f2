// The flow card on the fixed-width measurer (every character half its font size wide, a line 1.2
// times it tall), driven through the accessibility tree as a user and assistive software see it.

#include "windows/flow_window_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "probe/font_library_leaks.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "support/picture_difference.h"
#include "support/view_tree_search.h"
#include "ui/pango_text_measurer.h"
#include "ui/scroll_view.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::ViewProbe;

FlowStep step(std::int64_t ordinal, std::string label, std::string sideEffect = "read") {
  return FlowStep{ordinal, std::move(label), std::move(sideEffect), false};
}

FinalPasteLocalAttachment attachment(std::string id, std::string fileName) {
  FinalPasteLocalAttachment a;
  a.artifactId = std::move(id);
  a.fileName = std::move(fileName);
  a.mimeType = "text/markdown";
  a.sha256 = "3f7a9c0e12b4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e";
  a.utf8Bytes = 1234;
  a.localPath = "/Users/sam/secret/report.md";
  return a;
}

// The fill behind the button titled `title`; transparent black when there is no such button.
Color buttonFill(const View& view, const std::string& title) {
  if (view.interaction.role == InteractionInfo::Role::button) {
    const TextNode* text = testsupport::firstNode<TextNode>(view);
    return text != nullptr && text->text == title ? std::get<Color>(*testsupport::firstNode<ShapeNode>(view)->fill)
                                                  : Color::clear();
  }
  for (const View& child : view.children) {
    if (const Color fill = buttonFill(child, title); fill != Color::clear()) {
      return fill;
    }
  }
  return Color::clear();
}

// The first placed shape, depth first, filled with `color`.
const PlacedView* placedShapeFilledWith(const PlacedView& placed, const Color& color) {
  if (const auto* shape = placed.view->as<ShapeNode>(); shape != nullptr && shape->fill &&
                                                        std::holds_alternative<Color>(*shape->fill) &&
                                                        std::get<Color>(*shape->fill) == color) {
    return &placed;
  }
  for (const PlacedView& child : placed.children) {
    if (const PlacedView* found = placedShapeFilledWith(child, color)) {
      return found;
    }
  }
  return nullptr;
}

// The placed scroll views, depth first, as the accessibility tree lists them.
std::vector<const PlacedView*> placedScrolls(const PlacedView& placed) {
  std::vector<const PlacedView*> found;
  if (placed.view->as<ScrollNode>() != nullptr) {
    found.push_back(&placed);
  }
  for (const PlacedView& child : placed.children) {
    for (const PlacedView* inner : placedScrolls(child)) {
      found.push_back(inner);
    }
  }
  return found;
}

// Whether a clip of the placed tree cuts what it holds to `frame`.
bool clipsAt(const PlacedView& placed, const Rect& frame) {
  if (placed.view->as<ClipNode>() != nullptr && std::abs(placed.frame.x - frame.x) < 1e-9 &&
      std::abs(placed.frame.y - frame.y) < 1e-9 && std::abs(placed.frame.width - frame.width) < 1e-9 &&
      std::abs(placed.frame.height - frame.height) < 1e-9) {
    return true;
  }
  for (const PlacedView& child : placed.children) {
    if (clipsAt(child, frame)) {
      return true;
    }
  }
  return false;
}

// The goldens live beside this file; ZORVAT_UPDATE_GOLDENS=1 writes them afresh.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::filesystem::path file = std::filesystem::path(__FILE__).parent_path() / "goldens" / (name + ".txt");
  if (std::getenv("ZORVAT_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(file, std::ios::binary) << actual;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "golden " << file;
}

class FlowWindowViewTest : public ::testing::Test {
 protected:
  FlowWindowViewTest() { panel_.follow(state_); }

  void plan(std::vector<FlowStep> steps, std::string primaryLabel = "Send reply") {
    state_.setTitle("Reply to Dana");
    state_.setSteps(std::move(steps));
    state_.setPrimaryLabel(std::move(primaryLabel));
  }

  // Lets the panel build the card again, as the main loop would after the state changed, and sizes
  // the window as the controller does.
  Size show() {
    loop_.runUntilIdle();
    const Size size = flowWindowPanelSize(panel_.fittingSize().height, state_.isFinalPastePreview());
    panel_.setSize(size);
    return size;
  }

  std::vector<std::string> of(const std::string& role, bool byLabel) {
    std::vector<std::string> out;
    for (const PanelAccessibilityNode& element : probe_.findAll(By::role, role)) {
      out.push_back(byLabel ? element.label : element.value.value_or(""));
    }
    return out;
  }
  std::vector<std::string> buttons() { return of("AXButton", true); }
  std::vector<std::string> texts() { return of("AXStaticText", false); }
  bool shows(const std::string& text) { return probe_.find(By::text, text).has_value(); }
  std::string primaryTitle() { return buttons().back(); }
  std::string title() { return texts().at(1); }  // after the brand word

  ManualMainLoop loop_;
  testsupport::FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  FlowWindowState state_;
  std::vector<std::string> actions_;
  FlowWindowActions callbacks_{[this](const std::string& action) { actions_.push_back(action); }};
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  ViewPanel panel_{[this](Appearance appearance) { return FlowWindowView(state_, callbacks_, appearance, false); },
                   loop_, measurer_, fonts_, display_};
  ViewProbe probe_{panel_};
};

struct ModeCase {
  const char* name;
  std::function<void(FlowWindowState&)> setUp;
  std::vector<std::string> buttons;
  std::vector<std::string> shown;
  std::vector<std::string> hidden;
  Size size;  // the window's: the header (16 + 16.8 + 10 + 24 + 14, and 10 + 26.4 with the badge),
              // the body padded by 14, the button bar (12 + 33.6 + 12) and a point per divider
};

const std::vector<FlowStep> kTwoSteps = {step(1, "Read the thread"), step(2, "Send the reply", "no_undo")};

void copyMode(FlowWindowState& s, bool save) {
  s.setDraftBody("Hi Dana");
  s.setSaveEnabled(save);
}

const ModeCase kModes[] = {
    {"ExecuteShowsStepsChipsAndTheBadge",
     [](FlowWindowState& s) {
       s.setSteps(kTwoSteps);
       s.setSaveEnabled(true);  // save only ever shows when copying
     },
     {"Dismiss", "Edit", "Execute"},
     {"Needs your approval", "Read the thread", "Reads", "No undo", "1", "2"},
     {"Saved — nothing to run."},
     {390, 241.4}},
    {"AnEmptyPlanTheHostWantsRunLeavesAnEmptyList",
     [](FlowWindowState& s) { s.setExecuteEmptyPlan(true); },
     {"Dismiss", "Edit", "Execute"},
     {"Needs your approval"},
     {"Saved — nothing to run."},
     {390, 204.8}},
    {"CopyShowsTheDraftWithoutBadge",
     [](FlowWindowState& s) { copyMode(s, false); },
     {"Dismiss", "Edit", "Copy"},
     {"Hi Dana"},
     {"Needs your approval"},
     {390, 181.6}},
    {"CopyWithSaveEnabledOffersSave",
     [](FlowWindowState& s) { copyMode(s, true); },
     {"Dismiss", "Save", "Copy"},
     {"Hi Dana"},
     {"Edit", "Needs your approval"},
     {390, 181.6}},
    {"DoneSaysNothingIsLeftToRun",
     [](FlowWindowState&) {},
     {"Dismiss", "Edit", "Done"},
     {"Saved — nothing to run.", "Run this action"},
     {"Needs your approval"},
     {390, 181.6}},
    {"EditingWinsOverCopy",
     [](FlowWindowState& s) {
       copyMode(s, true);
       s.beginInlineEdit();
     },
     {"Cancel", "Regenerate"},
     {"What should change?", "Type a short edit request..."},
     {"Hi Dana", "Copy", "Save", "Dismiss"},
     {390, 248.4}},
    {"EditingShowsTheTypedTextInsteadOfThePlaceholder",
     [](FlowWindowState& s) {
       s.beginInlineEdit();
       s.setEditText("Shorter");
     },
     {"Cancel", "Regenerate"},
     {"What should change?"},
     {"Type a short edit request...", "Saved — nothing to run."},
     {390, 248.4}},
    {"PreviewWithoutAttachments",
     [](FlowWindowState& s) { s.showFinalPaste("Body text", "Messages — Dana", {}); },
     {"Dismiss", "Approve paste"},
     {"Ready to paste", "Needs your approval", "Destination", "Messages — Dana", "Body text"},
     {"Attachments", "Edit"},
     {430, 268.2}},
    {"PreviewListsAttachmentsWithoutTypeOrPath",
     [](FlowWindowState& s) { s.showFinalPaste("Body text", "Mail", {attachment("a1", "report.md")}); },
     {"Dismiss", "Approve paste"},
     {"Ready to paste: report", "Attachments", "report.md", "1234 bytes · SHA-256 3f7a9c0e12b4…"},
     {"text/markdown", "/Users/sam/secret/report.md"},
     {430, 331.2}},
    {"AwaitingReplacesApprovePasteButKeepsDismiss",
     [](FlowWindowState& s) {
       s.showFinalPaste("Body text", "Mail", {});
       s.setFinalPasteAwaitingPerform(true);
     },
     {"Dismiss"},
     {"Approved — validating…"},
     {"Approve paste"},
     {430, 261.8}},
    {"PreviewWinsOverEditingAndCopy",
     [](FlowWindowState& s) {
       copyMode(s, true);
       s.showFinalPaste("Body text", "Mail", {});
       s.setIsEditing(true);
     },
     {"Dismiss", "Approve paste"},
     {"Body text"},
     {"What should change?", "Hi Dana", "Cancel"},
     {430, 268.2}},
};

TEST_F(FlowWindowViewTest, EachModeShowsItsBodyAndButtonRow) {
  for (const ModeCase& c : kModes) {
    state_.clearFinalPaste();
    state_.cancelInlineEdit();
    state_.setSteps({});
    state_.setDraftBody(std::nullopt);
    state_.setSaveEnabled(false);
    state_.setExecuteEmptyPlan(false);
    c.setUp(state_);
    const Size size = show();
    EXPECT_EQ(buttons(), c.buttons) << c.name;
    for (const std::string& text : c.shown) {
      EXPECT_TRUE(shows(text)) << c.name << ": " << text;
    }
    for (const std::string& text : c.hidden) {
      EXPECT_FALSE(shows(text)) << c.name << ": " << text;
    }
    EXPECT_EQ(size.width, c.size.width) << c.name;
    EXPECT_NEAR(size.height, c.size.height, 1e-9) << c.name;
    // The card itself is as wide as the window.
    EXPECT_EQ(panel_.placed().children[0].frame.width, c.size.width) << c.name;
  }
}

TEST_F(FlowWindowViewTest, TheWindowHeightIsTheCardsClampedTo120Through480) {
  EXPECT_EQ(flowWindowPanelSize(900, false), (Size{390, 480}));
  EXPECT_EQ(flowWindowPanelSize(50, true), (Size{430, 120}));
  EXPECT_EQ(flowWindowPanelSize(300, false), (Size{390, 300}));
  EXPECT_EQ(flowWindowPanelSize(std::numeric_limits<double>::quiet_NaN(), false), (Size{390, 120}));
  // The card never asks for more than 480 points, however long its fixed parts.
  state_.setTitle(std::string(200, 'x'));
  state_.setActionError(std::string(400, 'e'));
  std::vector<FinalPasteLocalAttachment> many;
  for (int i = 0; i < 30; ++i) {
    many.push_back(attachment("a" + std::to_string(i), "file" + std::to_string(i) + ".md"));
  }
  state_.showFinalPaste("Body", std::string(3000, 'd'), many);
  EXPECT_EQ(show(), (Size{430, 480}));
  EXPECT_EQ(panel_.fittingSize().height, 480);
}

TEST_F(FlowWindowViewTest, ALongStepListScrollsAt230WhileHeaderAndButtonsStay) {
  std::vector<FlowStep> steps;
  for (int i = 1; i <= 40; ++i) {
    steps.push_back(step(i, "Step number " + std::to_string(i)));
  }
  plan(steps);
  const Size size = show();
  EXPECT_LT(size.height, 480);
  const auto first = probe_.find(By::text, "Step number 1");
  const auto button = probe_.find(By::label, "Send reply");
  ASSERT_TRUE(first && button);
  // Header (16 + 16.8 + 10 + 24 + 10 + badge 26.4 + 14) + divider + 14 above the list: the list
  // starts at 132.2 and is cut 230 points lower; the button bar follows it.
  EXPECT_NEAR(first->frame.y, 132.2, 1e-9);
  EXPECT_NEAR(button->frame.y, 132.2 + 230 + 14 + 1 + 12, 1e-9);
  EXPECT_LE(button->frame.y + button->frame.height, size.height);
  // The wheel scrolls the list, and only the list.
  const double titleY = probe_.find(By::text, "Reply to Dana")->frame.y;
  EXPECT_TRUE(panel_.scrollWheel({100, 200}, 3));
  EXPECT_NEAR(probe_.find(By::text, "Step number 1")->frame.y, 132.2 - 3 * 16, 1e-9);
  EXPECT_EQ(probe_.find(By::text, "Reply to Dana")->frame.y, titleY);
  EXPECT_NEAR(probe_.find(By::label, "Send reply")->frame.y, button->frame.y, 1e-9);
}

// A step's number is drawn whole whatever its digits: the column takes the list's widest number
// (12 points at the least), every number ends at its trailing edge, and every label starts after it.
TEST_F(FlowWindowViewTest, EveryStepNumberIsDrawnWholeInAColumnAsWideAsTheWidest) {
  struct Case {
    std::vector<std::int64_t> ordinals;
    double column;  // 5 points a character at size 10 on the fixed-width measurer
  };
  const Case cases[] = {
      {{9}, 12},        {{1, 10}, 12},         {{98, 99}, 12},
      {{9, 100}, 15},   {{1, 2, 1000}, 20},    {{-5, 1}, 12},
      {{-1000, 7}, 25}, {{1, 2147483647}, 50}, {{-9223372036854775807 - 1, 0}, 100},
  };
  for (const Case& c : cases) {
    std::vector<FlowStep> steps;
    std::string name;
    for (const std::int64_t ordinal : c.ordinals) {
      steps.push_back(step(ordinal, "Step " + std::to_string(ordinal)));
      name += std::to_string(ordinal) + " ";
    }
    SCOPED_TRACE(name);
    plan(steps);
    show();
    const std::vector<PanelAccessibilityNode> scrolls = probe_.findAll(By::role, "AXScrollArea");
    ASSERT_EQ(scrolls.size(), 1u);
    const Rect list = scrolls.front().frame;
    for (const std::int64_t ordinal : c.ordinals) {
      const std::string number = std::to_string(ordinal);
      const auto drawn = probe_.find(By::text, number);
      const auto label = probe_.find(By::text, "Step " + number);
      ASSERT_TRUE(drawn && label) << number;
      EXPECT_DOUBLE_EQ(drawn->frame.width, 5.0 * static_cast<double>(number.size())) << number;
      EXPECT_DOUBLE_EQ(drawn->frame.x + drawn->frame.width, list.x + c.column) << number << ": at the trailing edge";
      EXPECT_GE(drawn->frame.x, list.x) << number << ": inside the list, not cut at its left";
      EXPECT_DOUBLE_EQ(label->frame.x, list.x + c.column + 7) << number;
    }
  }
}

TEST_F(FlowWindowViewTest, TheScrollingPartsGiveUpHeightBeforeTheTitleAndTheDestination) {
  std::vector<FlowStep> steps;
  for (int i = 1; i <= 40; ++i) {
    steps.push_back(step(i, "Step " + std::to_string(i)));
  }
  plan(steps);
  state_.setTitle(std::string(100, 'w'));  // three lines of 20-point text in 354 points
  EXPECT_EQ(show(), (Size{390, 480}));
  EXPECT_NEAR(probe_.find(By::text, std::string(100, 'w'))->frame.height, 3 * 24, 1e-9);
  EXPECT_LT(probe_.find(By::role, "AXScrollArea")->frame.height, 230);
  EXPECT_LE(probe_.find(By::label, "Send reply")->frame.y + 33.6, 480 + 1e-9);

  const std::string destination(150, 'd');  // three lines of 11-point text in 394 points
  state_.showFinalPaste(std::string(4000, 'b'), destination, {});
  EXPECT_EQ(show(), (Size{430, 480}));
  EXPECT_NEAR(probe_.find(By::text, destination)->frame.height, 3 * 13.2, 1e-9);
  EXPECT_LT(probe_.find(By::role, "AXScrollArea")->frame.height, 240);
  EXPECT_LE(probe_.find(By::label, "Approve paste")->frame.y + 33.6, 480 + 1e-9);
}

// The final paste's attachments and body scroll; their lines stop short of the scroll indicator's
// column at the trailing edge, so it never covers a letter of what the user approves.
TEST_F(FlowWindowViewTest, TheFinalPastesScrollingTextsKeepClearOfTheScrollIndicator) {
  std::vector<FinalPasteLocalAttachment> attachments;
  for (int i = 0; i < 8; ++i) attachments.push_back(attachment("a" + std::to_string(i), std::string(300, 'n')));
  state_.showFinalPaste(std::string(4000, 'b'), "Mail", attachments);
  show();
  const std::vector<const PlacedView*> scrolls = testsupport::allPlaced<ScrollNode>(panel_.placed());
  ASSERT_EQ(scrolls.size(), 2u) << "the attachments and the body";
  for (const PlacedView* scroll : scrolls) {
    ASSERT_TRUE(scrollIndicatorKnob(scroll->frame, scroll->children.at(0).frame)) << "both overflow";
    const double indicatorColumn = scroll->frame.x + scroll->frame.width - kScrollIndicatorWidth;
    double furthest = 0;
    for (const PlacedView* text : testsupport::allPlaced<TextNode>(*scroll)) {
      EXPECT_LE(text->frame.x + text->frame.width, indicatorColumn + 1e-9);
      furthest = std::max(furthest, text->frame.x + text->frame.width);
    }
    EXPECT_GT(furthest, indicatorColumn - 8) << "the lines come up to it";
  }
}

TEST_F(FlowWindowViewTest, AHoverIsLostWhenTheButtonBarSwitchesRows) {
  show();
  ASSERT_TRUE(probe_.hover(By::label, "Dismiss"));
  EXPECT_EQ(buttonFill(panel_.tree(), "Dismiss"), Color::white(0.07));
  state_.beginInlineEdit();  // "Cancel" now stands where "Dismiss" was, under the resting pointer
  show();
  ASSERT_TRUE(probe_.find(By::label, "Cancel"));
  EXPECT_EQ(buttonFill(panel_.tree(), "Cancel"), Color::clear());
}

// The host's longest destination: 256 characters.
const std::string kLongestDestination =
    "Mail \u2014 Re: Quarterly planning for the northern region, reply to all recipients: "
    "dana.whitfield@example.com, sam.okafor@example.com, priya.raman@example.com, "
    "lee.martins@example.com, jo.bergstrom@example.com and the finance review list and the board office.";

// Five attachments whose names fill a line each, and a body of 39 lines.
void tallPreview(FlowWindowState& s) {
  std::vector<FinalPasteLocalAttachment> five;
  for (int i = 1; i <= 5; ++i) {
    five.push_back(attachment("a" + std::to_string(i), "Northern region revenue reconciliation, working notes, part " +
                                                           std::to_string(i) + ".md"));
  }
  std::string body;
  for (int line = 1; line <= 39; ++line) {
    body += "Line " + std::to_string(line) + " of the reply\n";
  }
  s.showFinalPaste(body, kLongestDestination, five);
}

TEST_F(FlowWindowViewTest, ATallCardKeepsItsFooterWholeAndClickableAndCutsItsContentAboveIt) {
  struct Case {
    const char* name;
    std::function<void(FlowWindowState&)> setUp;
    std::vector<std::pair<std::string, std::string>> buttons;  // title, action
    std::optional<std::string> wholeText;                      // shown with every line, above the footer
    Font font;                                                 // the whole text's
    double barHeight = 33.6;                                   // its tallest button: a primary one, or a ghost's 27.2
  };
  const Case cases[] = {
      {"twelve attachments",
       [](FlowWindowState& s) {
         std::vector<FinalPasteLocalAttachment> many;
         for (int i = 0; i < 12; ++i) {
           many.push_back(attachment("a" + std::to_string(i), "chapter" + std::to_string(i) + ".md"));
         }
         s.showFinalPaste("Body", "Docs", many);
       },
       {{"Dismiss", "dismiss"}, {"Approve paste", "final_paste_approve"}},
       "Docs",
       {11, FontWeight::semibold}},
      {"the longest destination, five long names and 39 lines of body",
       tallPreview,
       {{"Dismiss", "dismiss"}, {"Approve paste", "final_paste_approve"}},
       kLongestDestination,
       {11, FontWeight::semibold}},
      {"the same preview approved: Dismiss stays",
       [](FlowWindowState& s) {
         tallPreview(s);
         s.setFinalPasteAwaitingPerform(true);
       },
       {{"Dismiss", "dismiss"}},
       kLongestDestination,
       {11, FontWeight::semibold},
       27.2},
      {"a plan of three-line title, forty steps, a grounding row and an error",
       [](FlowWindowState& s) {
         std::vector<FlowStep> steps;
         for (int i = 1; i <= 40; ++i) {
           steps.push_back(step(i, "Step " + std::to_string(i)));
         }
         s.setTitle(std::string(100, 'w'));
         s.setSteps(steps);
         s.setPrimaryLabel("Send reply");
         s.setGrounding(FlowGrounding{true, std::nullopt});
         s.setActionError(std::string(120, 'e'));
       },
       {{"Dismiss", "dismiss"}, {"Edit", "edit"}, {"Send reply", "execute"}},
       std::string(120, 'e'),
       {10, FontWeight::semibold}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.clearFinalPaste();
    state_.setSteps({});
    state_.setGrounding(std::nullopt);
    state_.setActionError(std::nullopt);
    c.setUp(state_);
    ASSERT_EQ(show().height, 480);
    const double footerTop = 480 - (12 + c.barHeight + 12) - 1;  // the button bar and its divider
    for (const auto& [title, action] : c.buttons) {
      const auto button = probe_.find(By::label, title);
      ASSERT_TRUE(button) << title;
      EXPECT_GE(button->frame.y, footerTop + 1) << title;
      EXPECT_LE(button->frame.y + button->frame.height, 480) << title;
      actions_.clear();
      EXPECT_EQ(probe_.click(By::label, title), PanelMouseDownResponse::kHandled) << title;
      EXPECT_EQ(actions_, std::vector<std::string>{action}) << title;
    }
    if (c.wholeText) {
      const auto text = probe_.find(By::text, *c.wholeText);
      ASSERT_TRUE(text);
      EXPECT_NEAR(text->frame.height, measurer_.measure(*c.wholeText, c.font, text->frame.width, 0).size.height, 1e-9);
      EXPECT_LE(text->frame.y + text->frame.height, footerTop);
    }
    // The scroll views gave their height up first (all of it, where the rest alone is too tall),
    // and what still did not fit is cut where the footer begins.
    for (const PanelAccessibilityNode& scroll : probe_.findAll(By::role, "AXScrollArea")) {
      EXPECT_TRUE(scroll.frame.height == 0 || scroll.frame.y + scroll.frame.height <= footerTop + 1e-9);
    }
    EXPECT_TRUE(clipsAt(panel_.placed(), {0, 0, show().width, footerTop}));
  }
}

// However tall the fixed parts, the preview shows the start of the body it asks the user to
// approve: at least three lines, all of it when shorter; the attachment list gives up its height
// first and scrolls.
TEST_F(FlowWindowViewTest, APreviewAlwaysShowsTheStartOfItsBody) {
  constexpr double kLine = 13.2;  // 11-point text
  struct Case {
    const char* name;
    std::function<void(FlowWindowState&)> setUp;
    double bodyShown;  // the least height of the body's view
    bool attachmentsScroll;
  };
  const auto withBody = [](std::string body) {
    return [body](FlowWindowState& s) {
      tallPreview(s);
      const std::vector<FinalPasteLocalAttachment> attachments = s.finalPasteAttachments();
      s.showFinalPaste(body, kLongestDestination, attachments);
    };
  };
  const Case cases[] = {
      {"the tallest preview", tallPreview, 3 * kLine, true},
      {"the tallest preview with an error line",
       [](FlowWindowState& s) {
         tallPreview(s);
         s.setActionError("This preview expired. Request a new preview.");
       },
       3 * kLine, true},
      {"a body of two lines keeps both", withBody("First line\nSecond line"), 2 * kLine, true},
      {"a body of one long word wraps into three lines at least", withBody(std::string(400, 'w')), 3 * kLine, true},
      {"a body of CJK and emoji",
       withBody("\u65E5\u672C\u8A9E\u306E\u8FD4\u4FE1\n\U0001F44D\n\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\n\u05E9"
                "\u05DC\u05D5\u05DD"),
       3 * kLine, true},
      {"two attachments and a long body: the body gives up height, the list keeps it",
       [](FlowWindowState& s) {
         s.showFinalPaste(std::string(4000, 'b'), "Docs",
                          {attachment("a1", "report.md"), attachment("a2", "notes.txt")});
       },
       3 * kLine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.clearFinalPaste();
    state_.setActionError(std::nullopt);
    c.setUp(state_);
    const Size size = show();
    const std::vector<PanelAccessibilityNode> scrolls = probe_.findAll(By::role, "AXScrollArea");
    ASSERT_EQ(scrolls.size(), 2u);  // the attachments, then the body
    const PanelAccessibilityNode& list = scrolls[0];
    const PanelAccessibilityNode& body = scrolls[1];
    EXPECT_GE(body.frame.height, c.bodyShown - 1e-9);
    // The body's first line is in sight, inside the card and above the footer.
    const auto text = probe_.find(By::text, state_.finalPasteBody());
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->frame.y, body.frame.y, 1e-9);
    const auto dismiss = probe_.find(By::label, "Dismiss");
    ASSERT_TRUE(dismiss);
    EXPECT_LE(body.frame.y + c.bodyShown, dismiss->frame.y - 12 - 1 + 1e-9);
    EXPECT_LE(dismiss->frame.y + dismiss->frame.height, size.height);
    // The attachments scroll only where the body would otherwise lose its least.
    const auto last = probe_.find(By::text, state_.finalPasteAttachments().back().fileName);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->frame.y + last->frame.height > list.frame.y + list.frame.height + 1e-9, c.attachmentsScroll);
  }
}

// The user approves what they see: a body is drawn whole up to the most the card draws; a longer
// one says, under the body and in its value, how many characters are not shown, and offers no
// approval.
TEST_F(FlowWindowViewTest, ABodyTooLongToDrawSaysSoAndOffersNoApproval) {
  const std::string accented = "e\u0301";  // one character of two code points
  const std::string most(kFlowCardMaxDrawnBodyClusters, 'a');
  struct Case {
    const char* name;
    std::string body;
    std::string note;  // none when the body is drawn whole
  };
  const Case cases[] = {
      {"as many characters as are drawn, in more bytes", most.substr(3) + accented + accented + accented, ""},
      {"five characters more", most + accented + "bcd" + accented, "5 more characters not shown"},
      {"one character more", most + "\n", "1 more character not shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.showFinalPaste(c.body, "Mail", {});
    show();
    if (c.note.empty()) {
      EXPECT_TRUE(shows(c.body));
      EXPECT_EQ(buttons(), (std::vector<std::string>{"Dismiss", "Approve paste"}));
      continue;
    }
    EXPECT_TRUE(shows(c.note));
    EXPECT_TRUE(shows(most + "\n" + c.note)) << "the body's value says what is not shown";
    EXPECT_EQ(buttons(), std::vector<std::string>{"Dismiss"});
  }
}

TEST_F(FlowWindowViewTest, TheStepListAndTheBodyScrollByWheelStepsWithinTheirEnds) {
  struct Case {
    const char* name;
    std::function<void(FlowWindowState&)> setUp;
    std::size_t scrollIndex;  // among the card's scroll views
    std::string first;        // the text at the top of the scrolled content
  };
  std::vector<FlowStep> steps;
  for (int i = 1; i <= 7; ++i) {
    steps.push_back(step(i, "Step " + std::to_string(i) + " " + std::string(120, 'x')));  // three lines each
  }
  const Case cases[] = {
      {"seven steps", [&](FlowWindowState& s) { s.setSteps(steps); }, 0, "Step 1 " + std::string(120, 'x')},
      {"the tallest preview's body", tallPreview, 1, ""},
      {"the tallest preview's attachments", tallPreview, 0,
       "Northern region revenue reconciliation, working notes, part 1.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.clearFinalPaste();
    plan({});
    c.setUp(state_);
    show();
    const std::string first = c.first.empty() ? state_.finalPasteBody() : c.first;
    const Rect view = probe_.findAll(By::role, "AXScrollArea").at(c.scrollIndex).frame;
    const double top = probe_.find(By::text, first)->frame.y;
    ASSERT_NEAR(top, view.y, 1e-9);
    const auto scrollBy = [&](std::int64_t wheelSteps) {
      EXPECT_EQ(probe_.scroll(By::role, "AXScrollArea", wheelSteps, c.scrollIndex), std::optional<bool>(true));
      return top - probe_.find(By::text, first)->frame.y;
    };
    EXPECT_NEAR(scrollBy(2), 2 * 16, 1e-9);
    EXPECT_NEAR(scrollBy(-3), 0, 1e-9);   // clamped at the top
    const double moved = scrollBy(1000);  // clamped at the end
    EXPECT_GT(moved, 2 * 16);
    EXPECT_NEAR(scrollBy(1), moved, 1e-9);
    // There the content's end meets the view's.
    const std::vector<const PlacedView*> placed = placedScrolls(panel_.placed());
    ASSERT_GT(placed.size(), c.scrollIndex);
    const PlacedView& scroll = *placed[c.scrollIndex];
    EXPECT_NEAR(scroll.children.at(0).frame.y + scroll.children.at(0).frame.height, view.y + view.height, 1e-9);
    EXPECT_EQ(probe_.findAll(By::role, "AXScrollArea").at(c.scrollIndex).frame, view);  // the view stays
  }
}

TEST_F(FlowWindowViewTest, TitleRules) {
  struct Case {
    const char* name;
    std::function<void(FlowWindowState&)> setUp;
    std::string title;
  };
  const Case cases[] = {
      {"the first attachment without its extension",
       [](FlowWindowState& s) {
         s.showFinalPaste("b", "d", {attachment("1", "report.md"), attachment("2", "other.txt")});
       },
       "Ready to paste: report"},
      {"only the last extension goes",
       [](FlowWindowState& s) { s.showFinalPaste("b", "d", {attachment("1", "a.tar.gz")}); }, "Ready to paste: a.tar"},
      {"a name without extension", [](FlowWindowState& s) { s.showFinalPaste("b", "d", {attachment("1", "notes")}); },
       "Ready to paste: notes"},
      {"a hidden file keeps its name",
       [](FlowWindowState& s) { s.showFinalPaste("b", "d", {attachment("1", ".bashrc")}); }, "Ready to paste: .bashrc"},
      {"an empty name", [](FlowWindowState& s) { s.showFinalPaste("b", "d", {attachment("1", "")}); },
       "Ready to paste"},
      {"no attachment, and the host's title is never used",
       [](FlowWindowState& s) {
         s.setTitle("Plan");
         s.showFinalPaste("b", "d", {});
       },
       "Ready to paste"},
      {"the host's title", [](FlowWindowState& s) { s.setTitle("Plan"); }, "Plan"},
      {"an empty title", [](FlowWindowState& s) { s.setTitle(""); }, "Run this action"},
      {"a title of blanks is shown as it is", [](FlowWindowState& s) { s.setTitle("  "); }, "  "},
  };
  for (const Case& c : cases) {
    state_.clearFinalPaste();
    c.setUp(state_);
    show();
    EXPECT_EQ(title(), c.title) << c.name;
  }
}

TEST_F(FlowWindowViewTest, PrimaryLabelRules) {
  const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one character of eight bytes
  const std::pair<std::string, std::string> cases[] = {
      {"  Send reply  ", "Send reply"},
      {"\n\tGo\xE3\x80\x80", "Go"},
      {std::string(21, 'a') + thumb, std::string(21, 'a') + thumb},  // 22 characters
      {std::string(22, 'a'), std::string(22, 'a')},
      {" " + std::string(22, 'a') + " ", std::string(22, 'a')},  // 22 once trimmed
      {std::string(22, 'a') + thumb, "Execute"},                 // 23
      {std::string(23, 'a'), "Execute"},
      {"", "Execute"},
      {"   ", "Execute"},
  };
  for (const auto& [label, shown] : cases) {
    plan(kTwoSteps, label);
    show();
    EXPECT_EQ(primaryTitle(), shown) << "\"" << label << "\"";
  }
  // Copy and done name their button whatever the label holds.
  state_.setSteps({});
  state_.setPrimaryLabel("Send reply");
  show();
  EXPECT_EQ(primaryTitle(), "Done");
  state_.setDraftBody("Hi");
  show();
  EXPECT_EQ(primaryTitle(), "Copy");
}

TEST_F(FlowWindowViewTest, GroundingRowAndActionErrorShowOnlyWithSomethingToSay) {
  plan(kTwoSteps);
  const double bare = show().height;
  struct Case {
    const char* name;
    std::optional<FlowGrounding> grounding;
    std::optional<std::string> error;
    std::vector<std::string> shown;
    double extra;  // over the bare card: a divider and the row, 9 + 12 + 9 points
  };
  const Case cases[] = {
      {"a nudge without a name",
       FlowGrounding{true, std::nullopt},
       std::nullopt,
       {"Your Pensa is still learning.", "Connect"},
       31},
      {"a name", FlowGrounding{false, "Dana"}, std::nullopt, {"Based on your relationship with Dana"}, 31},
      {"a name and a nudge",
       FlowGrounding{true, "Dana"},
       std::nullopt,
       {"Based on your relationship with Dana", "Connect"},
       31},
      {"a name is shown untrimmed",
       FlowGrounding{false, " Dana "},
       std::nullopt,
       {"Based on your relationship with  Dana "},
       31},
      {"no nudge and an empty name: no row, no divider", FlowGrounding{false, ""}, std::nullopt, {}, 0},
      {"an action error", std::nullopt, "Type what should change.", {"Type what should change."}, 31},
      {"an empty action error: no line, no divider", std::nullopt, "", {}, 0},
  };
  for (const Case& c : cases) {
    state_.setGrounding(c.grounding);
    state_.setActionError(c.error);
    EXPECT_NEAR(show().height, bare + c.extra, 1e-9) << c.name;
    for (const std::string& text : c.shown) {
      EXPECT_TRUE(shows(text)) << c.name << ": " << text;
    }
    EXPECT_EQ(shows("Connect"), c.grounding && c.grounding->nudge && c.extra > 0) << c.name;
  }
  // No grounding row during a preview, whatever the grounding says.
  state_.setGrounding(FlowGrounding{true, "Dana"});
  state_.setActionError(std::nullopt);
  state_.showFinalPaste("Body", "Mail", {});
  show();
  EXPECT_FALSE(shows("Based on your relationship with Dana"));
  EXPECT_FALSE(shows("Connect"));
}

TEST_F(FlowWindowViewTest, EveryButtonSendsItsActionAndThePrimaryReadsTheModeWhenClicked) {
  struct Case {
    const char* name;
    std::function<void(FlowWindowState&)> setUp;
    std::string button;
    std::string action;
  };
  const Case cases[] = {
      {"dismiss", [](FlowWindowState&) {}, "Dismiss", "dismiss"},
      {"edit", [](FlowWindowState&) {}, "Edit", "edit"},
      {"execute", [](FlowWindowState& s) { s.setSteps(kTwoSteps); }, "Execute", "execute"},
      {"done", [](FlowWindowState&) {}, "Done", "done"},
      {"copy", [](FlowWindowState& s) { copyMode(s, true); }, "Copy", "copy"},
      {"save", [](FlowWindowState& s) { copyMode(s, true); }, "Save", "save"},
      {"cancel an edit", [](FlowWindowState& s) { s.beginInlineEdit(); }, "Cancel", "edit_cancel"},
      {"submit an edit", [](FlowWindowState& s) { s.beginInlineEdit(); }, "Regenerate", "edit_submit"},
      {"dismiss a preview", [](FlowWindowState& s) { s.showFinalPaste("b", "d", {}); }, "Dismiss", "dismiss"},
      {"approve a preview", [](FlowWindowState& s) { s.showFinalPaste("b", "d", {}); }, "Approve paste",
       "final_paste_approve"},
  };
  for (const Case& c : cases) {
    state_.clearFinalPaste();
    state_.cancelInlineEdit();
    state_.setSteps({});
    state_.setDraftBody(std::nullopt);
    c.setUp(state_);
    show();
    actions_.clear();
    EXPECT_EQ(probe_.click(By::label, c.button), PanelMouseDownResponse::kHandled) << c.name;
    EXPECT_EQ(actions_, std::vector<std::string>{c.action}) << c.name;
  }
  // A mode that changed after the card was drawn is what the click sends: the panel builds the
  // pending tree before it takes the click, so the button already reads "Copy".
  state_.clearFinalPaste();
  state_.setSteps(kTwoSteps);
  show();
  state_.setSteps({});
  state_.setDraftBody("Hi");  // no turn of the loop since
  actions_.clear();
  EXPECT_FALSE(probe_.find(By::label, "Execute").has_value());
  probe_.click(By::label, "Copy");
  EXPECT_EQ(actions_, std::vector<std::string>{"copy"});
}

TEST_F(FlowWindowViewTest, SelectableTextTakesTheMouseDownAndTheRestDragsTheWindow) {
  copyMode(state_, false);
  state_.setGrounding(FlowGrounding{true, std::nullopt});
  show();
  const auto at = [&](const std::string& text) {
    return panel_.mouseDown(ViewProbe::centre(probe_.find(By::text, text)->frame));
  };
  EXPECT_EQ(at("Hi Dana"), PanelMouseDownResponse::kHandled);  // the draft is selectable
  EXPECT_EQ(at("Run this action"), PanelMouseDownResponse::kDragWindow);
  EXPECT_EQ(at("Connect"), PanelMouseDownResponse::kDragWindow);  // a label, not a control
  EXPECT_EQ(panel_.mouseDown({5, 5}), PanelMouseDownResponse::kDragWindow);
  state_.setDraftBody(std::nullopt);
  state_.showFinalPaste("The body", "Mail", {});
  show();
  EXPECT_EQ(at("The body"), PanelMouseDownResponse::kHandled);
  EXPECT_EQ(at("Mail"), PanelMouseDownResponse::kDragWindow);
  EXPECT_TRUE(actions_.empty());
}

TEST_F(FlowWindowViewTest, TheDraftIsCutAfterSixLines) {
  state_.setDraftBody("one\ntwo\nthree\nfour\nfive\nsix\nseven");
  show();
  const PanelAccessibilityNode body = probe_.findAll(By::role, "AXStaticText").at(2);
  EXPECT_NEAR(body.frame.height, 6 * 13.2, 1e-9);
}

// The edit box shows the text the controller types and takes neither a click nor a key itself. Its
// element is the box drawn: 354 points wide, the text's height (five lines at most) padded 8
// points, 62 points at least; past five lines it shows the end, where the typing lands.
TEST_F(FlowWindowViewTest, TheEditBoxIsADisplayWhoseElementIsTheBoxDrawn) {
  constexpr double kLine = 13.2;
  const std::string words = "Ask Dana for the agenda by Wednesday and mention the revenue table. ";
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    int lines;        // lines of text the box holds
    int linesBefore;  // lines scrolled out above it
  };
  const Case cases[] = {
      {"empty: the placeholder", "", "Type a short edit request...", 1, 0},
      {"a short text", "Shorter", "Shorter", 1, 0},
      {"line breaks are kept", "one\ntwo\nthree\nfour", "one\ntwo\nthree\nfour", 4, 0},
      {"other scripts", "\u0645\u0631\u062D\u0628\u0627 \u4F60\u597D \U0001F44B\U0001F3FD",
       "\u0645\u0631\u062D\u0628\u0627 \u4F60\u597D \U0001F44B\U0001F3FD", 1, 0},
      {"a long text wraps into five lines", words + words + words + words, words + words + words + words, 5, 0},
      {"seven lines show their last five", "1\n2\n3\n4\n5\n6\n7 the end", "1\n2\n3\n4\n5\n6\n7 the end", 5, 2},
      {"a longer text shows its end", words + words + words + words + words + words + "the end",
       words + words + words + words + words + words + "the end", 5, 3},
  };
  state_.beginInlineEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.setEditText(c.text);
    show();
    const auto box = probe_.find(By::text, c.shown);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role, "AXStaticText");
    EXPECT_TRUE(box->children.empty());
    const double height = std::max(46.0, c.lines * kLine) + 16;
    EXPECT_NEAR(box->frame.x, 18, 1e-9);
    EXPECT_NEAR(box->frame.width, 354, 1e-9);
    EXPECT_NEAR(box->frame.height, height, 1e-9);
    // The box drawn is where its element is.
    const PlacedView* fill = placedShapeFilledWith(panel_.placed(), Color::white(0.07));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->frame, box->frame);
    // The text stands 8 points inside, its last line at the bottom of what the box shows.
    const PlacedView* scroll = testsupport::firstPlaced<ScrollNode>(panel_.placed());
    ASSERT_NE(scroll, nullptr);
    const Rect& text = scroll->children.at(0).frame;
    EXPECT_NEAR(scroll->frame.x, box->frame.x + 8, 1e-9);
    EXPECT_NEAR(scroll->frame.y, box->frame.y + 8, 1e-9);
    EXPECT_NEAR(scroll->frame.height, c.lines * kLine, 1e-9);
    EXPECT_NEAR(text.y, scroll->frame.y - c.linesBefore * kLine, 1e-9);
    EXPECT_NEAR(text.height, (c.lines + c.linesBefore) * kLine, 1e-9);
    // A click on it drags the window, and no key goes to it.
    EXPECT_EQ(panel_.mouseDown(ViewProbe::centre(box->frame)), PanelMouseDownResponse::kDragWindow);
    EXPECT_FALSE(panel_.editors().focused());
    EXPECT_FALSE(probe_.type("x"));
  }
  EXPECT_TRUE(actions_.empty());
}

TEST_F(FlowWindowViewTest, TheBrandRowSpinsWhileAwaitingPerform) {
  state_.showFinalPaste("Body", "Mail", {});
  show();
  EXPECT_TRUE(probe_.find(By::symbol, "sparkles"));
  EXPECT_FALSE(probe_.find(By::role, "AXProgressIndicator"));
  state_.setFinalPasteAwaitingPerform(true);
  show();
  EXPECT_FALSE(probe_.find(By::symbol, "sparkles"));
  EXPECT_TRUE(probe_.find(By::role, "AXProgressIndicator"));
}

TEST_F(FlowWindowViewTest, AccessibilityGoldens) {
  plan({step(1, "Read the open thread with Dana Whitfield", "read"),
        step(2, "Draft a reply that confirms Thursday at 10:00 and asks for the agenda", "reversible"),
        step(3, "Send the reply", "no_undo"), step(4, "Add the meeting to the calendar", "network")});
  state_.setGrounding(FlowGrounding{true, std::nullopt});
  show();
  expectGolden("flow_card_plan", probe_.dump());

  state_.beginInlineEdit();
  state_.setEditText("Ask for the agenda by Wednesday");
  state_.setActionError("Type what should change.");
  show();
  expectGolden("flow_card_inline_edit", probe_.dump());

  state_.showFinalPaste("Hi Dana,\nThe report is attached.", "Mail — Re: Thursday",
                        {attachment("a1", "report.md"), attachment("a2", "notes.txt")});
  show();
  expectGolden("flow_card_preview", probe_.dump());

  state_.setFinalPasteAwaitingPerform(true);
  show();
  expectGolden("flow_card_preview_awaiting", probe_.dump());
}

// The tallest preview in the card's own fonts, as the window draws it: the destination takes every
// line it needs, and the buttons are drawn whole inside the window.
TEST(FlowWindowSnapshotTest, TheTallestPreviewShowsItsWholeDestinationAndItsButtons) {
  ManualMainLoop loop;
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  FlowWindowState state;
  tallPreview(state);
  testsupport::TestDisplayPreferences display{Appearance::dark};
  ViewPanel panel([&](Appearance appearance) { return FlowWindowView(state, {}, appearance, false); }, loop, measurer,
                  fonts, display);
  const Size size = flowWindowPanelSize(panel.fittingSize().height, true);
  ASSERT_EQ(size, (Size{430, 480}));
  panel.setSize(size);
  ViewProbe probe(panel);

  const auto destination = probe.find(By::text, kLongestDestination);
  ASSERT_TRUE(destination);
  const TextMeasurement whole =
      measurer.measure(kLongestDestination, {11, FontWeight::semibold}, destination->frame.width, 0);
  EXPECT_GT(whole.lineCount, 2);
  EXPECT_NEAR(destination->frame.height, whole.size.height, 1e-9);

  const PixelImage image = panel.render(2);
  for (const std::string title : {"Dismiss", "Approve paste"}) {
    const auto button = probe.find(By::label, title);
    ASSERT_TRUE(button) << title;
    EXPECT_LE(button->frame.y + button->frame.height, 480) << title;
  }
  // The primary button's fill, just inside its left end.
  const auto approve = probe.find(By::label, "Approve paste");
  const auto x = static_cast<std::size_t>((approve->frame.x + 5) * 2);
  const auto y = static_cast<std::size_t>((approve->frame.y + approve->frame.height / 2) * 2);
  const std::uint8_t* pixel = &image.bytes.at(y * image.stride + x * 4);  // B, G, R, A
  EXPECT_EQ(pixel[3], 255);
  EXPECT_NEAR(pixel[2], 0.29 * 255, 2);
  EXPECT_NEAR(pixel[1], 0.85 * 255, 2);
  EXPECT_NEAR(pixel[0], 0.77 * 255, 2);
}

// The user approves all of a long body: scrolled to its end, the preview draws its last words where
// its last line stands, in sight, and its value reads to the end.
TEST(FlowWindowSnapshotTest, ALongBodyScrolledToItsEndShowsItsLastWords) {
  std::string lines;
  for (int line = 1; line <= 600; ++line) {
    lines += "Line " + std::to_string(line) + " of the long draft with some words.\n";
  }
  const std::string body = lines + "END-MARKER";
  ASSERT_EQ(body.size(), 26'302u);
  ManualMainLoop loop;
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  FlowWindowState state;
  testsupport::TestDisplayPreferences display{Appearance::dark};
  ViewPanel panel([&](Appearance appearance) { return FlowWindowView(state, {}, appearance, false); }, loop, measurer,
                  fonts, display);
  ViewProbe probe(panel);
  const auto shownToItsEnd = [&](const std::string& text) {
    state.showFinalPaste(text, "Notes", {});
    panel.rebuild();
    panel.setSize(flowWindowPanelSize(panel.fittingSize().height, true));
    EXPECT_EQ(probe.scroll(By::role, "AXScrollArea", 100'000), std::optional<bool>(true));
    return panel.render(2);
  };
  const PixelImage marked = shownToItsEnd(body);
  const auto shown = probe.find(By::text, body);
  ASSERT_TRUE(shown) << "the body's value is the whole body";
  const Rect view = probe.find(By::role, "AXScrollArea")->frame;
  const double lineHeight = measurer.measure("x", {11}, std::nullopt, 0).lineHeight;
  const Rect lastLine{shown->frame.x, shown->frame.y + shown->frame.height - lineHeight,
                      measurer.measure("END-MARKER", {11}, std::nullopt, 0).size.width, lineHeight};
  EXPECT_GE(lastLine.y, view.y);
  EXPECT_LE(lastLine.y + lastLine.height, view.y + view.height + 1e-9);
  // The same body ending in other letters differs from it only where "END-MARKER" is drawn.
  const PixelImage other = shownToItsEnd(lines + "XXXXXXXXXX");
  const std::optional<Rect> drawn = testsupport::pictureDifference(marked, other, {0, 0, 430, 480});
  ASSERT_TRUE(drawn) << "the last words are drawn";
  EXPECT_GE(drawn->y, lastLine.y - 1);
  EXPECT_LE(drawn->y + drawn->height, lastLine.y + lastLine.height + 1);
  EXPECT_GE(drawn->x, lastLine.x - 1);
}

}  // namespace
}  // namespace zorvat
