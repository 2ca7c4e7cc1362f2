// The dock's card and editor as the platform's accessibility tree shows them, on the fixed-width
// measurer: what each phase shows with and without a message, the candidate rows with their labels
// and evidence, the editor's two forms, the chips, and the card's outline per appearance.

#include "windows/screen_action_dock_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "support/fixed_width_text_measurer.h"
#include "support/view_tree_search.h"
#include "ui/font_library.h"
#include "ui/scroll_view.h"
#include "ui/view_panel.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::ViewProbe;

// Three rows that between them cover the chips' cases: "other" is an effect and "later" a time
// without a wording of their own, so both take the fallback that ChipTexts checks. Only c-2
// carries decisions, and it carries two, so a test can tell "shows the first" from "shows them
// all" and from "shows none".
std::vector<ScreenTaskDockCandidate> sampleCandidates() {
  return {
      {"c-1", "Reply to Dana", "Dana asked twice.", "draft_only", "instant", "low", {}},
      {"c-2",
       "Make a checklist",
       "Questions are open.",
       "read_only",
       "short",
       "medium",
       {"Which team?", "Resolved too?"}},
      {"c-3", "Collect the files", "Files were shared.", "other", "later", "high", {}},
  };
}

// A test sets `state`, then calls probe() or panel(), which builds a fresh panel from that state.
// Clicks reach `actions_`, whose callbacks write a line to `calls`, except the evidence toggle,
// which writes back into `state`. After a toggle a test therefore takes a new probe to see the
// result.
class DockViewTest : public ::testing::Test {
 protected:
  // Builds a new panel on each call and destroys the previous one, so a reference or a placed-view
  // pointer from an earlier call must not be used after the next. The appearance goes into the
  // display preferences before the panel is constructed from them. The state is kept across calls;
  // only the view is new.
  ViewPanel& panel(Appearance appearance = Appearance::dark) {
    display_.value.darkAppearance = appearance == Appearance::dark;
    view_ = std::make_unique<ViewPanel>(
        [this](Appearance shown) { return ScreenActionDockView(state, actions_, shown, false); }, loop_, measurer_,
        fonts_, display_);
    // Sizing the panel to its own fitting size is what gives the frames the tests compare; the
    // golden's numbers hold for this size alone.
    view_->setSize(view_->fittingSize());
    return *view_;
  }
  ViewProbe probe() { return ViewProbe(panel()); }
  bool shows(By by, const std::string& value) { return probe().find(by, value).has_value(); }

  // Kept for the whole test, so a loop over cases must set again each field that an earlier case
  // may have changed.
  ScreenActionDockState state;
  // One line per callback in the order they ran, with the candidate's id where the callback gets
  // one. Tests compare the whole list, so an extra or a misplaced call fails as well as a lost
  // one.
  std::vector<std::string> calls;

 private:
  ManualMainLoop loop_;
  testsupport::FixedWidthTextMeasurer measurer_;
  FontLibrary fonts_;
  testsupport::TestDisplayPreferences display_;
  // The callbacks are matched by position, and the five without parameters have the same shape, so
  // swapping two of them would still compile and only show up as wrong words in `calls`. The last
  // one gets the id of the row to open, or nullopt to close the open one.
  ScreenActionDockActions actions_{
      [this](const ScreenTaskDockCandidate& c) { calls.push_back("select " + c.candidateId); },
      [this](const ScreenTaskDockCandidate& c) { calls.push_back("edit " + c.candidateId); },
      [this] { calls.push_back("instruction"); },
      [this] { calls.push_back("review"); },
      [this] { calls.push_back("commit"); },
      [this] { calls.push_back("cancel"); },
      [this] { calls.push_back("dismiss"); },
      [this](std::optional<std::string> id) { state.setExpandedCandidateId(std::move(id)); },
  };

 protected:
  // Declared after the loop, measurer, fonts and display preferences given to the panel's
  // constructor. Members are destroyed in reverse order, so the panel goes before the things it
  // was built with.
  std::unique_ptr<ViewPanel> view_;
};

// One phase with or without a host message, and what must be found for it. `spinner` and
// `messageShown` are compared both ways, so false asserts absence.
struct PhaseCase {
  ScreenActionDockPhase phase;
  std::optional<std::string> message;
  const char* title;
  const char* body;    // the status text or empty-state line shown
  const char* symbol;  // the status symbol, empty for a spinner or none
  bool spinner;
  bool messageShown;
  std::vector<const char*> footer;  // the footer's texts and buttons
};

// Every row is checked for what it shows and for what it must leave out, so a message that leaks
// into a phase that ignores it fails just as a missing title does.
TEST_F(DockViewTest, WhatEachPhaseShows) {
  const std::vector<const char*> offer = {"Tell Zorvat what to do", "Esc to cancel"};
  const std::vector<const char*> saved = {"Nothing has run yet", "Done", "Review task"};
  // Must outlive `cases`, because the saved and error rows keep its c_str() as their body.
  const std::string note = "A note from the host.";
  using P = ScreenActionDockPhase;
  // The message matters in three phases only. Saved and error put it in place of their standard
  // text, and empty shows it next to "No clear task found", a line that replaces the longer hint.
  // Capturing, understanding, proposed and saving get a note here and must not show it.
  const std::vector<PhaseCase> cases = {
      {P::capturing, std::nullopt, "Reading this window", "Reading this window", "", true, false, {}},
      {P::capturing, note, "Reading this window", "Reading this window", "", true, false, {}},
      {P::understanding, note, "Understanding the task", "Finding useful tasks", "", true, false, {}},
      {P::proposed, note, "Do a task", "Choose task 1: Reply to Dana", "", false, false, offer},
      {P::empty, std::nullopt, "Do a task", "Tell Zorvat what you want, or try another window.", "", false, false,
       offer},
      {P::empty, note, "Do a task", "No clear task found", "", false, true, offer},
      {P::saving, note, "Saving task", "Saving your task", "", true, false, {}},
      {P::saved, std::nullopt, "Ready", "Task saved for review", "checkmark.circle.fill", false, false, saved},
      {P::saved, note, "Ready", note.c_str(), "checkmark.circle.fill", false, true, saved},
      {P::error, std::nullopt, "Do a task", "Could not find tasks", "exclamationmark.triangle.fill", false, false,
       offer},
      {P::error, note, "Do a task", note.c_str(), "exclamationmark.triangle.fill", false, true, offer},
  };
  for (const PhaseCase& c : cases) {
    const std::string name = std::string(rawValue(c.phase)) + (c.message ? " with a message" : "");
    state.setPhase(c.phase);
    state.setMessage(c.message);
    // Clears the rows again after the proposed case, since the state carries over from one case to
    // the next.
    state.setCandidates(c.phase == P::proposed ? sampleCandidates() : std::vector<ScreenTaskDockCandidate>{});
    ViewProbe p = probe();
    EXPECT_TRUE(p.find(By::text, c.title)) << name;
    // In the proposed phase the body is the first row's button, which carries the words as its
    // label; the other phases have them as a line of text. Hence either match will do.
    EXPECT_TRUE(p.find(By::text, c.body) || p.find(By::label, c.body)) << name;
    EXPECT_EQ(p.find(By::role, "AXProgressIndicator").has_value(), c.spinner) << name;
    // An empty symbol skips the check; it does not assert that no symbol is drawn.
    if (*c.symbol != '\0') {
      EXPECT_TRUE(p.find(By::symbol, c.symbol)) << name;
    }
    EXPECT_EQ(p.find(By::text, note).has_value(), c.messageShown) << name;
    for (const char* item : c.footer) EXPECT_TRUE(p.find(By::text, item)) << name << ": " << item;
    // The footers are vectors of pointers, so == compares addresses, not letters. It works because
    // the rows copy `offer` and `saved` themselves; a row that spelled the same words out again
    // could compare unequal. With an empty footer both this line and the next assert absence.
    EXPECT_EQ(p.find(By::text, "Esc to cancel").has_value(), c.footer == offer) << name;
    EXPECT_EQ(p.find(By::text, "Review task").has_value(), c.footer == saved) << name;
    EXPECT_TRUE(p.find(By::label, "Cancel")) << name << ": the close button is always there";
  }
}

// A host's message and a row's evidence scroll; their lines stop short of the scroll indicator's
// column at the trailing edge, so it never covers a letter.
TEST_F(DockViewTest, ScrollingTextsKeepClearOfTheScrollIndicator) {
  // A word without a break has to be split wherever a line is full, so its lines run up to the
  // available width. Ordinary words could wrap early and leave the lower bound below unmet. Its
  // length also makes it far taller than the card.
  const std::string longWord(3000, 'x');
  using P = ScreenActionDockPhase;
  for (P phase : {P::saved, P::error, P::empty, P::proposed}) {
    SCOPED_TRACE(std::string(rawValue(phase)));
    state.setPhase(phase);
    state.setMessage(longWord);
    std::vector<ScreenTaskDockCandidate> candidates = sampleCandidates();
    candidates[0].whyNow = longWord;
    state.setCandidates(phase == P::proposed ? candidates : std::vector<ScreenTaskDockCandidate>{});
    // In the proposed phase the scrolling text is the open row's evidence, so c-1 is opened; in
    // the other three phases it is the message. The nullopt keeps a row from staying open between
    // phases.
    state.setExpandedCandidateId(phase == P::proposed ? std::optional<std::string>("c-1") : std::nullopt);
    const std::vector<const PlacedView*> scrolls = testsupport::allPlaced<ScrollNode>(panel().placed());
    // Without this an empty list would let the loop below pass having checked nothing.
    ASSERT_FALSE(scrolls.empty());
    for (const PlacedView* scroll : scrolls) {
      const PlacedView* text = testsupport::firstPlaced<TextNode>(*scroll);
      ASSERT_NE(text, nullptr);
      // Together the two bounds hold the text's right edge in a band 8 wide that ends where the
      // indicator's column begins. A full line misses its width by less than one character, which
      // is 6 for 12-point evidence, so 8 leaves room for that. The 1e-9 absorbs rounding in the
      // sums.
      EXPECT_LE(text->frame.x + text->frame.width,
                scroll->frame.x + scroll->frame.width - kScrollIndicatorWidth + 1e-9);
      EXPECT_GT(text->frame.x + text->frame.width, scroll->frame.x + scroll->frame.width - kScrollIndicatorWidth - 8)
          << "the lines come up to it";
    }
  }
}

// An effect or time without its own wording falls back, "anything" to "Read only" and "later" to
// "Background". The cost has no fallback: its words are recased and "cost" is added, so "very
// HIGH" gives "Very High cost".
TEST_F(DockViewTest, ChipTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {effectChipText("draft_only"), "Draft only"},
      {effectChipText("read_only"), "Read only"},
      {effectChipText("anything"), "Read only"},
      {timeChipText("instant"), "Now"},
      {timeChipText("short"), "Short"},
      {timeChipText("background"), "Background"},
      {timeChipText("later"), "Background"},
      {costChipText("low"), "Low cost"},
      {costChipText("medium"), "Medium cost"},
      {costChipText("high"), "High cost"},
      {costChipText("very HIGH"), "Very High cost"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

// The proposed card with the second row's evidence open, as a golden.
TEST_F(DockViewTest, TheCandidateRowsAsAccessibilitySeesThem) {
  state.setPhase(ScreenActionDockPhase::proposed);
  state.setAppLabel("Messages");
  state.setCandidates(sampleCandidates());
  state.setExpandedCandidateId("c-2");
  EXPECT_EQ(probe().dump(), R"(AXStaticText value="Do a task" (68 28 67.5 18)
AXStaticText value="Messages" (68 48 46 13.8)
AXStaticText value="Window" (438 38.3 33 13.2)
AXButton "Cancel" (490 31.9 26 26)
AXStaticText value="1" (47.25 89.2 5.5 13.2)
AXButton "Choose task 1: Reply to Dana" help="Opens this task for review. Nothing runs yet." (71 84.8 400 16.2)
AXButton "Edit task 1" (481 84.8 24 24)
AXStaticText value="Draft only" (46 119.8 52.5 12.6)
AXStaticText value="Now" (118.5 119.8 15.75 12.6)
AXStaticText value="Low cost" (154.25 119.8 42 12.6)
AXButton "Show evidence for task 1" (436.45 119.2 68.55 13.8)
AXStaticText value="2" (47.25 169.8 5.5 13.2)
AXButton "Choose task 2: Make a checklist" help="Opens this task for review. Nothing runs yet." (71 165.4 400 16.2)
AXButton "Edit task 2" (481 165.4 24 24)
AXStaticText value="Read only" (46 200.4 47.25 12.6)
AXStaticText value="Short" (113.25 200.4 26.25 12.6)
AXStaticText value="Medium cost" (159.5 200.4 57.75 12.6)
AXButton "Hide evidence for task 2" (436.45 199.8 68.55 13.8)
AXScrollArea (39 224 466 36.8)
  AXStaticText value="Questions are open." (39 224 114 14.4)
  AXStaticText value="Needs your answer: Which team?" (39 246.4 180 14.4)
AXStaticText value="3" (47.25 295.2 5.5 13.2)
AXButton "Choose task 3: Collect the files" help="Opens this task for review. Nothing runs yet." (71 290.8 400 16.2)
AXButton "Edit task 3" (481 290.8 24 24)
AXStaticText value="Read only" (46 325.8 47.25 12.6)
AXStaticText value="Background" (113.25 325.8 52.5 12.6)
AXStaticText value="High cost" (185.75 325.8 47.25 12.6)
AXButton "Show evidence for task 3" (436.45 325.2 68.55 13.8)
AXButton "Tell Zorvat what to do" (28 366.4 157.5 15)
AXStaticText value="Esc to cancel" (447.75 367.6 68.25 12.6)
)");
}

TEST_F(DockViewTest, ControlsCallTheirActionsAndTheToggleOpensTheEvidence) {
  state.setPhase(ScreenActionDockPhase::proposed);
  state.setCandidates(sampleCandidates());
  ViewProbe p = probe();
  p.click(By::label, "Choose task 2: Make a checklist");
  p.click(By::label, "Edit task 3");
  p.click(By::label, "Tell Zorvat what to do");
  p.click(By::label, "Cancel");
  EXPECT_EQ(calls, (std::vector<std::string>{"select c-2", "edit c-3", "instruction", "dismiss"}));

  // The toggle changes `state` instead of adding to `calls`, so the effect is read from the state
  // first and then from a panel built anew.
  p.click(By::label, "Show evidence for task 2");
  EXPECT_EQ(state.expandedCandidateId(), "c-2");
  ViewProbe open = probe();
  EXPECT_TRUE(open.find(By::text, "Questions are open."));
  EXPECT_TRUE(open.find(By::text, "Needs your answer: Which team?"));
  EXPECT_FALSE(open.find(By::text, "Needs your answer: Resolved too?")) << "only the first decision";
  EXPECT_TRUE(open.find(By::label, "Hide evidence for task 2"));
  // Clicked while row 2 is open. The state holds a single id, so storing c-1 is also what closes
  // c-2.
  open.click(By::label, "Show evidence for task 1");
  EXPECT_EQ(state.expandedCandidateId(), "c-1");
  ViewProbe first = probe();
  EXPECT_TRUE(first.find(By::text, "Dana asked twice."));
  EXPECT_FALSE(first.find(By::text, "Questions are open.")) << "opening one row closes the other";
  EXPECT_FALSE(first.find(By::text, "Needs your answer: ")) << "no decisions, no line";
  first.click(By::label, "Hide evidence for task 1");
  EXPECT_FALSE(state.expandedCandidateId());
  // Still the four calls from the first half of the test, after three clicks on toggles.
  EXPECT_EQ(calls.size(), 4u) << "the toggle calls nothing";
}

// The objective is cut but its button's label keeps all 400 letters, which is why it can be looked
// up by the full text.
TEST_F(DockViewTest, AnObjectiveLongerThanThreeLinesIsCut) {
  state.setPhase(ScreenActionDockPhase::proposed);
  std::vector<ScreenTaskDockCandidate> list = sampleCandidates();
  list[0].objective = std::string(400, 'o');
  list[0].whyNow = std::string(400, 'w');
  state.setCandidates(list);
  state.setExpandedCandidateId("c-1");
  ViewProbe p = probe();
  const std::optional<PanelAccessibilityNode> objective = p.find(By::label, "Choose task 1: " + list[0].objective);
  ASSERT_TRUE(objective);
  // At 13.5 points a letter is 6.75 wide, so 400 of them need 2,700, about seven lines of the
  // 400-wide column. Cut to three lines of 16.2 the button is 48.6 high.
  EXPECT_DOUBLE_EQ(objective->frame.height, 3 * 13.5 * 1.2);
  const std::optional<PanelAccessibilityNode> why = p.find(By::text, list[0].whyNow);
  ASSERT_TRUE(why);
  // 400 letters of 6 make 2,400, which takes at least six lines in the 466-wide area, 86.4 or more
  // against the 43.2 of three lines.
  EXPECT_GT(why->frame.height, 3 * 12 * 1.2) << "the evidence wraps without a limit";
}

// Searches the view tree instead of the accessibility tree, so it also finds text that is drawn
// but hidden from accessibility, as the editor's placeholder is.
bool containsText(const View& view, const std::string& text) {
  return testsupport::firstNode<TextNode>(view, [&](const TextNode& node) { return node.text == text; }) != nullptr;
}

// The target alone picks the form, and with it the heading, the box's accessibility label and the
// submit button's words; the text only decides about the placeholder.
struct EditorCase {
  std::optional<std::string> target;
  std::string text;
  const char* heading;
  const char* label;
  const char* submit;
};

TEST_F(DockViewTest, TheEditorsTwoForms) {
  // A target opens the editor even with no text, and a text opens it even with no target, as the
  // last row shows. Only "__screen_instruction__" gives the custom form; a candidate's id and a
  // missing target both give the edit form.
  const std::vector<EditorCase> cases = {
      {"__screen_instruction__", "", "Tell Zorvat what to do", "Custom task", "Find tasks"},
      {"__screen_instruction__", "Draft it", "Tell Zorvat what to do", "Custom task", "Find tasks"},
      {"c-1", "", "Edit this task", "Edited task", "Save task"},
      {"c-1", "Reply", "Edit this task", "Edited task", "Save task"},
      {std::nullopt, "Typed without a target", "Edit this task", "Edited task", "Save task"},
  };
  // The proposed phase has rows that the editor must replace, and the empty phase has its own
  // hint; the editor has to look the same over both.
  for (ScreenActionDockPhase phase : {ScreenActionDockPhase::empty, ScreenActionDockPhase::proposed}) {
    for (const EditorCase& c : cases) {
      state.setPhase(phase);
      state.setCandidates(sampleCandidates());
      state.setEditorCandidateId(c.target);
      state.setEditorText(c.text);
      ViewProbe p = probe();
      // The parentheses make the right side a std::string first; without them two character
      // pointers would be added, which does not compile.
      const std::string name = c.label + (" \"" + c.text + "\"");
      EXPECT_TRUE(p.find(By::text, "Do a task")) << name << ": the header keeps the phase's title";
      EXPECT_TRUE(p.find(By::text, c.heading)) << name;
      const std::optional<PanelAccessibilityNode> box = p.find(By::label, c.label);
      ASSERT_TRUE(box) << name;
      EXPECT_EQ(box->role, "AXTextArea");
      EXPECT_EQ(box->value, c.text);
      EXPECT_EQ(box->help, "Enter no more than 4,000 characters.");
      EXPECT_DOUBLE_EQ(box->frame.height, 90);
      EXPECT_FALSE(p.find(By::text, "Type your task\xE2\x80\xA6")) << "the placeholder is hidden from accessibility";
      // view_ is the panel that probe() has just built for this case. The placeholder is expected
      // exactly when the text is empty.
      EXPECT_EQ(containsText(view_->tree(), "Type your task\xE2\x80\xA6"), c.text.empty()) << name;
      EXPECT_TRUE(p.find(By::text, "Return to continue \xC2\xB7 Esc to cancel")) << name;
      EXPECT_TRUE(p.find(By::text, "Cancel")) << name;
      EXPECT_TRUE(p.find(By::text, c.submit)) << name;
      EXPECT_FALSE(p.find(By::label, "Choose task 1: Reply to Dana")) << name << ": the editor replaces the rows";
      // The editor's own hint ends in the same words, so this holds only because a text is matched
      // whole, not by a part of it.
      EXPECT_FALSE(p.find(By::text, "Esc to cancel")) << name << ": no footer while editing";
    }
  }
}

TEST_F(DockViewTest, TheEditorsButtonsAndTheMessageUnderTheBox) {
  state.setPhase(ScreenActionDockPhase::empty);
  state.setEditorCandidateId("__screen_instruction__");
  state.setMessage("Type the task first.");
  ViewProbe p = probe();
  const std::optional<PanelAccessibilityNode> message = p.find(By::text, "Type the task first.");
  const std::optional<PanelAccessibilityNode> box = p.find(By::label, "Custom task");
  ASSERT_TRUE(message && box);
  // y grows downwards, so a larger y than the box's lower edge means below it.
  EXPECT_GT(message->frame.y, box->frame.y + box->frame.height) << "under the box";
  p.click(By::text, "Find tasks");
  const std::vector<PanelAccessibilityNode> cancels = p.findAll(By::label, "Cancel");
  ASSERT_EQ(cancels.size(), 2u) << "the header's close button and the editor's Cancel";
  // Both buttons have the same label, so they are clicked by position. panel() builds a new panel
  // for each click, but the callbacks here only write to `calls`, so the layout and the frames
  // found earlier still fit. The header's button comes first in the tree, hence "dismiss" before
  // "cancel".
  for (const PanelAccessibilityNode& cancel : cancels) panel().mouseDown(ViewProbe::centre(cancel.frame));
  EXPECT_EQ(calls, (std::vector<std::string>{"commit", "dismiss", "cancel"}));
}

// The text keeps its full height and is shifted up behind the fixed box, so that the end, where
// typing goes on, stays in sight.
TEST_F(DockViewTest, TheTextBoxShowsTheEndOfALongText) {
  state.setPhase(ScreenActionDockPhase::empty);
  state.setEditorCandidateId("__screen_instruction__");
  const std::string text = std::string(3000, 'x') + " the end";
  state.setEditorText(text);
  ViewProbe p = probe();
  const std::optional<PanelAccessibilityNode> box = p.find(By::label, "Custom task");
  const std::optional<PanelAccessibilityNode> shown = p.find(By::text, text);
  ASSERT_TRUE(box && shown);
  EXPECT_DOUBLE_EQ(box->frame.height, 90) << "the box never grows";
  // The text ends 8 above the box's lower edge, that is 82 below its top; the next check shows
  // that its beginning lies above the box.
  EXPECT_DOUBLE_EQ(shown->frame.y + shown->frame.height, box->frame.y + 90 - 8) << "its last line stands at the bottom";
  EXPECT_LT(shown->frame.y, box->frame.y);
}

// Every stroke of the card's gradient outline, in the order drawn.
std::vector<double> outlineWidths(const View& view) {
  std::vector<double> widths;
  for (const ShapeNode* shape : testsupport::allNodes<ShapeNode>(view)) {
    // A stroke may be absent or of another kind than a gradient; both are passed over, so other
    // outlined shapes on the card do not count.
    if (shape->stroke && std::holds_alternative<LinearGradient>(*shape->stroke))
      widths.push_back(shape->strokeStyle.lineWidth);
  }
  return widths;
}

// 544 agrees with the golden, where the content runs from 28 to 516 and leaves 28 on either side.
TEST_F(DockViewTest, TheCardIs544WideAndItsOutlineFollowsTheAppearance) {
  for (const auto& [appearance, width] : {std::pair{Appearance::dark, 1.1}, std::pair{Appearance::light, 1.6}}) {
    ViewPanel& view = panel(appearance);
    EXPECT_EQ(view.fittingSize().width, 544);
    // Comparing whole lists also proves that there is just one gradient stroke; a second one of
    // the right width would fail.
    EXPECT_EQ(outlineWidths(view.tree()), std::vector<double>{width});
  }
}

}  // namespace
}  // namespace zorvat
