/*
 * Checks the state behind a flow window through its setters, its derived answers and the
 * notifications it sends. The fixture subscribes to the state before each test body runs, so a
 * test can compare both the resulting values and the number of changes heard. Tests that count
 * either reset the counter or take a baseline after their own setup, since setup assignments are
 * heard too.
 */
#include "windows/flow_window_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvat {
namespace {

using Mode = FlowWindowState::PrimaryMode;

FlowStep step(std::int64_t ordinal) { return FlowStep{ordinal, "Step", "read", false}; }

// Counts the changes the views hear.
class FlowWindowStateTest : public ::testing::Test {
 protected:
  FlowWindowStateTest() : subscription_(state_.observe([this] { ++changes_; })) {}

  FlowWindowState state_;
  int changes_ = 0;
  // Declared last on purpose: members initialise in declaration order, so the state and the
  // counter exist before the callback is registered, and the subscription is destroyed before
  // both.
  Subscription subscription_;
};

TEST_F(FlowWindowStateTest, StartsEmptyWithTheDefaultPrimaryLabel) {
  EXPECT_EQ(state_.title(), "");
  EXPECT_EQ(state_.primaryLabel(), "Execute");
  EXPECT_FALSE(state_.draftBody());
  EXPECT_FALSE(state_.isFinalPastePreview());
  EXPECT_FALSE(state_.isEditing());
  EXPECT_EQ(state_.primaryMode(), Mode::done);
  EXPECT_FALSE(state_.showsSaveButton());
}

TEST_F(FlowWindowStateTest, PrimaryModeAndSaveButtonFollowStepsDraftAndFlags) {
  struct Case {
    const char* name;
    std::vector<FlowStep> steps;
    std::optional<std::string> draft;
    bool executeEmptyPlan;
    bool saveEnabled;
    Mode mode;
    bool showsSave;
  };
  // The rows pin the precedence: steps first, then a non-empty draft, then the empty-plan flag,
  // else done. In the second row the draft "Hi" beats executeEmptyPlan, giving copy; save stays
  // hidden there because saveEnabled is false.
  const Case cases[] = {
      {"steps win over a draft", {step(1)}, "Hi", false, true, Mode::execute, false},
      {"a draft alone copies", {}, "Hi", true, false, Mode::copy, false},
      {"save shows only when copying", {}, "Hi", false, true, Mode::copy, true},
      {"an empty draft does not copy", {}, "", false, true, Mode::done, false},
      {"an empty plan the host wants run", {}, std::nullopt, true, true, Mode::execute, false},
      {"nothing to do", {}, std::nullopt, false, true, Mode::done, false},
  };
  // One state object serves all rows, so each pass sets all four inputs; leaving one out would let
  // the previous row's value leak in.
  for (const Case& c : cases) {
    state_.setSteps(c.steps);
    state_.setDraftBody(c.draft);
    state_.setExecuteEmptyPlan(c.executeEmptyPlan);
    state_.setSaveEnabled(c.saveEnabled);
    EXPECT_EQ(state_.primaryMode(), c.mode) << c.name;
    EXPECT_EQ(state_.showsSaveButton(), c.showsSave) << c.name;
  }
  EXPECT_EQ(FlowWindowState::rawValue(Mode::execute), "execute");
  EXPECT_EQ(FlowWindowState::rawValue(Mode::copy), "copy");
  EXPECT_EQ(FlowWindowState::rawValue(Mode::done), "done");
}

TEST_F(FlowWindowStateTest, SubmissionTextIsTheEditTextWithoutBlanksAtEitherEnd) {
  // The ideographic-space literal is split before "a b" because a hex escape takes in every hex
  // digit that follows, and "a" is one. Blank-only text must give nullopt, not an empty string.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  Shorter, please \n", "Shorter, please"},
      {"\xE3\x80\x80"
       "a b"
       "\xC2\xA0\t",
       "a b"},  // ideographic and no-break spaces are blanks
      {" \n\t ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    state_.setEditText(text);
    EXPECT_EQ(state_.inlineEditSubmissionText(), expected) << text;
  }
}

TEST_F(FlowWindowStateTest, InlineEditBeginsAndCancelsClearingTheTextAndTheError) {
  // Seeds both fields with leftovers so that the clearing by beginInlineEdit can be seen.
  state_.setEditText("left over");
  state_.setActionError("Type what should change.");
  state_.beginInlineEdit();
  EXPECT_TRUE(state_.isEditing());
  EXPECT_EQ(state_.editText(), "");
  EXPECT_FALSE(state_.actionError());
  state_.setEditText("more");
  state_.setActionError("x");
  state_.cancelInlineEdit();
  EXPECT_FALSE(state_.isEditing());
  EXPECT_EQ(state_.editText(), "");
  EXPECT_FALSE(state_.actionError());
}

TEST_F(FlowWindowStateTest, DeletingRemovesOneUserPerceivedCharacter) {
  // Two code points form each of the last two characters: the first delete drops 8 bytes (thumb
  // plus skin tone), the second 3 bytes (e plus combining accent).
  state_.setEditText("ok e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // "ok é👍🏽"
  state_.deleteLastInlineEditCharacter();
  EXPECT_EQ(state_.editText(), "ok e\xCC\x81");
  state_.deleteLastInlineEditCharacter();
  EXPECT_EQ(state_.editText(), "ok ");
  state_.setEditText("");
  // Taken after setEditText, which itself raises a notification.
  const int before = changes_;
  state_.deleteLastInlineEditCharacter();
  EXPECT_EQ(state_.editText(), "");
  EXPECT_EQ(changes_, before);  // nothing to delete, nothing assigned
}

TEST_F(FlowWindowStateTest, FinalPasteEntersAndLeavesThePreviewKeepingTheEditText) {
  FinalPasteLocalAttachment attachment;
  attachment.artifactId = "a1";
  attachment.fileName = "report.md";
  state_.beginInlineEdit();
  state_.setEditText("typed");
  state_.setActionError("old");
  state_.setFinalPasteAwaitingPerform(true);
  // Drops the notifications from the setup calls so that only those of showFinalPaste are counted.
  changes_ = 0;
  state_.showFinalPaste("Body", "Mail — Dana", {attachment});
  EXPECT_EQ(changes_, 8);  // one per field assigned
  EXPECT_TRUE(state_.isFinalPastePreview());
  EXPECT_EQ(state_.finalPasteBody(), "Body");
  EXPECT_EQ(state_.finalPasteDestinationLabel(), "Mail — Dana");
  ASSERT_EQ(state_.finalPasteAttachments().size(), 1u);
  EXPECT_FALSE(state_.finalPasteAwaitingPerform());
  EXPECT_FALSE(state_.isEditing());
  EXPECT_FALSE(state_.actionError());
  // Editing ends here without losing the typed text, unlike cancelInlineEdit, which empties it.
  EXPECT_EQ(state_.editText(), "typed");

  // showFinalPaste left this flag false, so it is raised again to prove that clearFinalPaste
  // lowers it.
  state_.setFinalPasteAwaitingPerform(true);
  state_.clearFinalPaste();
  EXPECT_FALSE(state_.isFinalPastePreview());
  EXPECT_EQ(state_.finalPasteBody(), "");
  EXPECT_EQ(state_.finalPasteDestinationLabel(), "");
  EXPECT_TRUE(state_.finalPasteAttachments().empty());
  EXPECT_FALSE(state_.finalPasteAwaitingPerform());
}

TEST_F(FlowWindowStateTest, EveryAssignmentIsHeardAlsoWhenTheValueStaysTheSame) {
  state_.setTitle("Plan");
  state_.setTitle("Plan");
  state_.setSaveEnabled(false);
  // Two title calls plus one save call make 3; skipping equal values would drop the repeated
  // "Plan" and give a lower count.
  EXPECT_EQ(changes_, 3);
}

}  // namespace
}  // namespace zorvat
