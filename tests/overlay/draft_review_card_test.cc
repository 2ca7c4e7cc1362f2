// The review card on the fixed-width measurer: which controls it offers and refuses in each
// state, what each click reaches, how long texts are cut, and its accessibility tree in each
// state as a golden.

#include "overlay/draft_review_card.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "overlay/face_size.h"
#include "overlay/overlay_views.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::FacePanel;

// The card's states, each reached from a fresh review the way the controller reaches it.
enum class CardState { noneSelected, selected, editing, saving, pasting, retryPaste, blankEdit };

class DraftReviewCardTest : public ::testing::Test {
 protected:
  DraftReviewCardTest()
      : face_([this] { return DraftReviewCard(state_, review_, actions(), Appearance::dark, false); }, kReviewFaceSize) {
    state_.setKind(OverlayState::Kind::review(review_));
    follow_ = state_.observe([this] { face_.panel().invalidate(); });
  }

  DraftReviewCardActions actions() {
    return {[this](const std::string& id) { calls_.push_back("select " + id); },
            [this] { calls_.push_back("edit"); },
            [this] { calls_.push_back("approve"); },
            [this] { calls_.push_back("regenerate"); },
            [this] { calls_.push_back("close"); },
            [this](std::string text) { state_.setEditedText(std::move(text)); }};
  }

  void enter(CardState card) {
    if (card == CardState::noneSelected) return;
    ASSERT_TRUE(state_.selectReviewCandidate("b", review_));
    switch (card) {
      case CardState::editing: state_.setIsEditing(true); break;
      case CardState::saving: state_.setBusy(true); break;
      case CardState::pasting: state_.setBusy(true), state_.setApprovedPastePending(true); break;
      case CardState::retryPaste: state_.setApprovedPastePending(true); break;
      case CardState::blankEdit: state_.setEditedText(" \n\t"); break;
      default: break;
    }
    face_.settle();
  }

  // Clicks the control, then answers the callbacks it reached.
  std::vector<std::string> click(By by, const std::string& value) {
    calls_.clear();
    face_.probe().click(by, value);
    return calls_;
  }

  DraftReview review_ = testsupport::sampleReview();
  OverlayState state_;
  std::vector<std::string> calls_;
  FacePanel face_;
  Subscription follow_;
};

using Calls = std::vector<std::string>;

TEST_F(DraftReviewCardTest, EachStateOffersTheControlsItAllows) {
  struct Case {
    const char* name;
    CardState card;
    By by;
    std::string control;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {"a row selects", CardState::noneSelected, By::label, "warm", {"select b"}},
      {"regenerate", CardState::noneSelected, By::symbol, "arrow.clockwise", {"regenerate"}},
      {"close", CardState::noneSelected, By::symbol, "xmark", {"close"}},
      {"the selected row selects again", CardState::selected, By::label, "warm", {"select b"}},
      {"another row", CardState::selected, By::label, "careful", {"select c"}},
      {"edit", CardState::selected, By::label, "Edit", {"edit"}},
      {"approve", CardState::selected, By::label, "Approve", {"approve"}},
      {"rows while editing", CardState::editing, By::label, "direct", {"select a"}},
      {"the editing row is no button", CardState::editing, By::identifier, std::string(kReviewEditorIdentifier), {}},
      {"approve while editing", CardState::editing, By::label, "Approve", {"approve"}},
      {"rows while saving", CardState::saving, By::label, "careful", {}},
      {"regenerate while saving", CardState::saving, By::symbol, "arrow.clockwise", {}},
      {"approve while saving", CardState::saving, By::label, "Saving\u2026", {}},
      {"close while saving", CardState::saving, By::symbol, "xmark", {"close"}},
      {"rows while pasting", CardState::pasting, By::label, "direct", {}},
      {"approve while pasting", CardState::pasting, By::label, "Pasting\u2026", {}},
      {"rows with a paste pending", CardState::retryPaste, By::label, "direct", {}},
      {"regenerate with a paste pending", CardState::retryPaste, By::symbol, "arrow.clockwise", {}},
      {"retry paste", CardState::retryPaste, By::label, "Retry paste", {"approve"}},
      {"approve of a blank edit", CardState::blankEdit, By::label, "Approve", {}},
      {"edit of a blank edit", CardState::blankEdit, By::label, "Edit", {"edit"}},
  };
  for (const Case& c : cases) {
    state_.resetReviewUI();
    enter(c.card);
    ASSERT_TRUE(face_.probe().find(c.by, c.control)) << c.name;
    EXPECT_EQ(click(c.by, c.control), c.calls) << c.name;
  }
}

TEST_F(DraftReviewCardTest, ARowClickChecksTheFlagsWhenItLands) {
  enter(CardState::noneSelected);
  state_.setBusy(true);  // the card is not built again before the click
  EXPECT_EQ(click(By::label, "warm"), Calls{});
  state_.setBusy(false);
  state_.setApprovedPastePending(true);
  EXPECT_EQ(click(By::label, "warm"), Calls{});
}

TEST_F(DraftReviewCardTest, TheEditorHandsOnTheEditedTextAndKeepsItWhenClosed) {
  enter(CardState::editing);
  ASSERT_EQ(face_.probe().click(By::identifier, std::string(kReviewEditorIdentifier)), PanelMouseDownResponse::kMakeKey);
  EXPECT_TRUE(face_.probe().type("!"));
  EXPECT_EQ(state_.editedText(), "Thanks, Maya!!");
  state_.setIsEditing(false);
  face_.settle();
  EXPECT_FALSE(face_.probe().find(By::identifier, std::string(kReviewEditorIdentifier)));
  EXPECT_FALSE(face_.panel().focusedEditor());  // the focus goes with the editor
  EXPECT_NE(face_.probe().dump().find("AXButton \"warm\""), std::string::npos);
  EXPECT_EQ(review_.candidates[1].text, "Thanks, Maya!");
}

TEST_F(DraftReviewCardTest, LongTextsAreCutToTheirLineLimits) {
  // Fixed-width metrics: the summary's lines are 12 points tall, a row's 14.4.
  const std::string words(2000, 'w');
  review_.situationSummary = words;
  review_.candidates[0].text = words;
  face_.panel().rebuild();
  EXPECT_EQ(face_.probe().find(By::text, words)->frame.height, 2 * 12);
  EXPECT_EQ(face_.probe().find(By::label, "direct")->frame.height, 5 * 14.4 + 2 * 11);
  // A selected row shows the edit, cut the same way.
  enter(CardState::selected);
  state_.setEditedText(words);
  face_.settle();
  EXPECT_EQ(face_.probe().find(By::label, "warm")->frame.height, 5 * 14.4 + 2 * 11);
}

// The header and the three rows of the sample review as the accessibility dump shows them, their
// controls refused (disabled) while busy or pending.
std::string headerAndRows(bool refused) {
  const std::string off = refused ? " disabled" : "";
  return "AXImage \"sparkles\" (19 18 18 18)\n"
         "AXStaticText value=\"Choose how to reply\" (52 14 142.5 18)\n"
         "AXStaticText value=\"Maya asks about Thursday.\" (52 36 125 12)\n"
         "AXButton \"arrow.clockwise\" help=\"Generate three new approaches\"" + off + " (464 14 24 24)\n"
         "AXButton \"xmark\" help=\"Close\" (500 14 24 24)\n"
         "AXButton \"direct\"" + off + " (12 75 516 45.2)\n"
         "AXButton \"warm\"" + off + " (12 128.2 516 45.2)\n"
         "AXButton \"careful\"" + off + " (12 181.4 516 45.2)\n";
}

// What the platform's accessibility shows in each state, frames on fixed-width metrics: the
// header, one button a row (the editing row a group holding its editor), and the footer once a
// candidate of this review is selected.
TEST_F(DraftReviewCardTest, AccessibilityInEachState) {
  struct Case {
    CardState card;
    std::string golden;
  };
  const std::vector<Case> cases = {
      {CardState::noneSelected, headerAndRows(false)},
      {CardState::selected, headerAndRows(false) + R"(AXButton "Edit" (16 259 26 15.6)
AXButton "Approve" (452 251.6 72 30.4)
)"},
      {CardState::editing, R"(AXImage "sparkles" (19 18 18 18)
AXStaticText value="Choose how to reply" (52 14 142.5 18)
AXStaticText value="Maya asks about Thursday." (52 36 125 12)
AXButton "arrow.clockwise" help="Generate three new approaches" (464 14 24 24)
AXButton "xmark" help="Close" (500 14 24 24)
AXButton "direct" (12 75 516 45.2)
AXGroup (12 128.2 516 70)
  AXStaticText value="warm" (32 144.2 22 13.2)
  AXTextArea "Edit warm reply" #tavro-cursor-reply-editor value="Thanks, Maya!" (75 139.2 404.4 22.4)
  AXImage "checkmark.circle.fill" (501.4 139.2 15.6 15.6)
AXButton "careful" (12 206.2 516 45.2)
AXButton "Approve" (452 276.4 72 30.4)
)"},
      {CardState::saving, headerAndRows(true) + R"(AXButton "Edit" (16 259.8 26 15.6)
AXButton "Saving…" disabled (430 251.6 94 32)
)"},
      {CardState::pasting, headerAndRows(true) + R"(AXButton "Pasting…" disabled (424 251.6 100 32)
)"},
      {CardState::retryPaste, headerAndRows(true) + R"(AXButton "Retry paste" (428 251.6 96 30.4)
)"},
  };
  for (const Case& c : cases) {
    state_.resetReviewUI();
    enter(c.card);
    face_.settle();
    EXPECT_EQ(face_.probe().dump(), c.golden) << static_cast<int>(c.card);
  }
}

}  // namespace
}  // namespace zorvat
