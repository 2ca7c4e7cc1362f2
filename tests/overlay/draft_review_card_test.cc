// The review card on the fixed-width measurer: which controls it offers and refuses in each
// state, what each click reaches, how long texts are cut, and its accessibility tree in each
// state as a golden.

#include "overlay/draft_review_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "overlay/face_size.h"
#include "platform/key_codes.h"
#include "support/overlay_views.h"
#include "support/picture_difference.h"
#include "support/view_tree_search.h"
#include "ui/pango_text_measurer.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::FacePanel;
using testsupport::ViewProbe;

// Types `text` as a user does: a Return for each line break.
void typeLines(ViewProbe& probe, const std::string& text) {
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    if (end > start) {
      ASSERT_TRUE(probe.type(text.substr(start, end - start)));
    }
    ASSERT_TRUE(probe.press(KeyCode::kReturn));
  }
  if (start < text.size()) {
    ASSERT_TRUE(probe.type(text.substr(start)));
  }
}

// The placed view that carries the accessibility identifier.
const PlacedView* placedWithIdentifier(const PlacedView& node, std::string_view identifier) {
  if (node.view->accessibility.identifier == identifier) return &node;
  for (const PlacedView& child : node.children) {
    if (const PlacedView* found = placedWithIdentifier(child, identifier)) return found;
  }
  return nullptr;
}

// The stroked shapes under `node`: an editor's focus ring.
void strokes(const PlacedView& node, std::vector<Rect>& out) {
  if (const auto* shape = node.view->as<ShapeNode>(); shape != nullptr && shape->stroke) out.push_back(node.frame);
  for (const PlacedView& child : node.children) strokes(child, out);
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The card's states, each reached from a fresh review the way the controller reaches it.
enum class CardState { noneSelected, selected, editing, saving, pasting, retryPaste, blankEdit };

class DraftReviewCardTest : public ::testing::Test {
 protected:
  DraftReviewCardTest()
      : face_([this] { return DraftReviewCard(state_, review_, actions(), Appearance::dark, false); },
              kReviewFaceSize) {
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
      case CardState::editing:
        state_.setIsEditing(true);
        break;
      case CardState::saving:
        state_.setBusy(true);
        break;
      case CardState::pasting:
        state_.setBusy(true), state_.setApprovedPastePending(true);
        break;
      case CardState::retryPaste:
        state_.setApprovedPastePending(true);
        break;
      case CardState::blankEdit:
        state_.setEditedText(" \n\t");
        break;
      default:
        break;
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
  ASSERT_EQ(face_.probe().click(By::identifier, std::string(kReviewEditorIdentifier)),
            PanelMouseDownResponse::kMakeKey);
  EXPECT_TRUE(face_.probe().type("!"));
  EXPECT_EQ(state_.editedText(), "Thanks, Maya!!");
  state_.setIsEditing(false);
  face_.settle();
  EXPECT_FALSE(face_.probe().find(By::identifier, std::string(kReviewEditorIdentifier)));
  EXPECT_FALSE(face_.panel().editors().focused());  // the focus goes with the editor
  EXPECT_NE(face_.probe().dump().find("AXButton \"warm\""), std::string::npos);
  EXPECT_EQ(review_.candidates[1].text, "Thanks, Maya!");
}

// What the user typed, as the editor shows it (fixed-width metrics: 6 points a character, 14.4 a
// line): the box 48 points tall where the row's text stood, padded 2 points; the text whole, every
// line break kept, scrolled so the caret's line shows; the caret where the typing ended; the ring
// around the box inside the row, below the header's divider.
TEST_F(DraftReviewCardTest, TheEditorShowsWhatIsTypedWithTheCaretInSight) {
  struct Case {
    const char* name;
    std::string typed;  // after the row's "Thanks, Maya!"
    int lines;
    Point caret;  // in the box
  };
  const std::vector<Case> cases = {
      {"a word", " OK", 1, {16 * 6, 0}},
      {"line breaks", " Still on.\nSecond line\nThird line\nFourth", 4, {6 * 6, 48 - 14.4}},
      {"other scripts",
       " \xE5\xA5\xBD\xE7\x9A\x84 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\n"
       "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
       4,
       {5 * 6, 48 - 14.4}},
  };
  const Rect box{75, 139.2, 404.4, 48};
  for (const Case& c : cases) {
    state_.resetReviewUI();
    enter(CardState::editing);
    ViewProbe probe = face_.probe();
    ASSERT_EQ(probe.click(By::identifier, std::string(kReviewEditorIdentifier)), PanelMouseDownResponse::kMakeKey);
    typeLines(probe, c.typed);
    EXPECT_EQ(state_.editedText(), "Thanks, Maya!" + c.typed) << c.name;
    const std::optional<PanelAccessibilityNode> group = probe.find(By::role, "AXGroup");
    const std::optional<PanelAccessibilityNode> editor =
        probe.find(By::identifier, std::string(kReviewEditorIdentifier));
    ASSERT_TRUE(group && editor) << c.name;
    EXPECT_EQ(editor->frame, box) << c.name << ": the box the editor draws";
    EXPECT_EQ(editor->value, state_.editedText()) << c.name;

    const PlacedView* placed = placedWithIdentifier(face_.panel().placed(), kReviewEditorIdentifier);
    ASSERT_NE(placed, nullptr);
    const PlacedView* text = testsupport::firstPlaced<TextNode>(*placed);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->maxLines, 0) << c.name << ": never cut";
    EXPECT_DOUBLE_EQ(text->frame.height, c.lines * 14.4) << c.name;
    EXPECT_DOUBLE_EQ(text->frame.y, box.y - std::max(0.0, c.lines * 14.4 - 48)) << c.name << ": scrolled to the caret";
    EXPECT_EQ(text->frame.x, box.x) << c.name << ": no inset of the editor's own";
    const std::optional<Rect> caret = face_.panel().states().find(*face_.panel().editors().focused())->caretRect;
    ASSERT_TRUE(caret) << c.name;
    EXPECT_DOUBLE_EQ(caret->x, c.caret.x) << c.name;
    EXPECT_NEAR(caret->y, c.caret.y, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(caret->height, 14.4) << c.name;

    std::vector<Rect> rings;
    strokes(placed->children[0].children[1], rings);  // the marks over the text
    ASSERT_EQ(rings.size(), 1u) << c.name;
    EXPECT_TRUE(inside(box, rings[0]) && inside(rings[0], group->frame)) << c.name << ": around the box, in its row";
  }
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
         "AXButton \"arrow.clockwise\" help=\"Generate three new approaches\"" +
         off +
         " (464 14 24 24)\n"
         "AXButton \"xmark\" help=\"Close\" (500 14 24 24)\n"
         "AXButton \"direct\"" +
         off +
         " (12 75 516 45.2)\n"
         "AXButton \"warm\"" +
         off +
         " (12 128.2 516 45.2)\n"
         "AXButton \"careful\"" +
         off + " (12 181.4 516 45.2)\n";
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
  AXTextArea "Edit warm reply" #tavro-cursor-reply-editor value="Thanks, Maya!" (75 139.2 404.4 48)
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

// ---- The editor drawn on the pinned fonts -----------------------------------------------------

namespace zorvat {
namespace {

// Un-premultiplied luminance of a pixel of a Cairo picture; 1 where nothing is drawn.
double luminance(const PixelImage& image, int x, int y) {
  const std::uint8_t* p = &image.bytes[static_cast<std::size_t>(y) * image.stride + static_cast<std::size_t>(x) * 4];
  if (p[3] == 0) return 1;
  return (0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]) / p[3];
}

// The picture's pixel rows inside `frame` (points, at scale 2) that hold the selected row's dark ink.
std::vector<bool> inkRows(const PixelImage& image, const Rect& frame) {
  std::vector<bool> rows;
  for (int y = static_cast<int>(frame.y * 2); y < static_cast<int>((frame.y + frame.height) * 2); ++y) {
    bool ink = false;
    for (int x = static_cast<int>(frame.x * 2); x < static_cast<int>((frame.x + frame.width) * 2) && !ink; ++x) {
      ink = luminance(image, x, y) < 0.35;
    }
    rows.push_back(ink);
  }
  return rows;
}

int bands(const std::vector<bool>& rows) {
  int count = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) count += rows[i] && (i == 0 || !rows[i - 1]) ? 1 : 0;
  return count;
}

class DraftReviewEditorPictureTest : public ::testing::Test {
 protected:
  DraftReviewEditorPictureTest()
      : measurer_(fonts_),
        panel_([this](Appearance appearance) { return DraftReviewCard(state_, review_, actions(), appearance, false); },
               loop_, measurer_, fonts_, display_) {
    panel_.setSize(kReviewFaceSize);
    state_.setKind(OverlayState::Kind::review(review_));
    state_.selectReviewCandidate("b", review_);
    state_.setIsEditing(true);
    panel_.rebuild();
  }

  DraftReviewCardActions actions() {
    DraftReviewCardActions actions;
    actions.onEditText = [this](std::string text) { state_.setEditedText(std::move(text)); };
    return actions;
  }

  ManualMainLoop loop_;
  FontLibrary fonts_;
  PangoTextMeasurer measurer_;
  DraftReview review_ = testsupport::sampleReview();
  OverlayState state_;
  testsupport::TestDisplayPreferences display_{Appearance::dark};
  ViewPanel panel_;
};

// After typing, the user sees every line of the end of the text on a line of its own inside the
// box, nothing of it drawn under the box, the caret in the box and the ring in the row.
TEST_F(DraftReviewEditorPictureTest, TheUserSeesTheLinesTheyTypedAndTheCaretAtTheirEnd) {
  struct Case {
    const char* name;
    std::string typed;  // after the row's "Thanks, Maya!"
    int bandsInTheBox;  // lines of ink seen in the box, at least
  };
  const std::vector<Case> cases = {
      {"line breaks", " Still on.\nSecond line\nThird line\nFourth", 3},
      {"a long reply",
       " Thursday is fine by me. I'll move the design review to the afternoon, tell the team in the "
       "channel, and share the new timeline with QA before noon so nobody is caught out by the "
       "change. Talk soon, Sam!",
       3},
      {"other scripts",
       " \xE5\xA5\xBD\xE7\x9A\x84 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
       "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\n\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
       3},
  };
  for (const Case& c : cases) {
    state_.setEditedText("Thanks, Maya!");
    panel_.rebuild();
    ViewProbe probe(panel_);
    ASSERT_EQ(probe.click(By::identifier, std::string(kReviewEditorIdentifier)), PanelMouseDownResponse::kMakeKey);
    typeLines(probe, c.typed);
    ASSERT_EQ(state_.editedText(), "Thanks, Maya!" + c.typed) << c.name;
    const Rect box = probe.find(By::identifier, std::string(kReviewEditorIdentifier))->frame;
    const Rect row = probe.find(By::role, "AXGroup")->frame;
    EXPECT_EQ(box.height, 48) << c.name;
    const std::optional<Rect> caret = panel_.states().find(*panel_.editors().focused())->caretRect;
    ASSERT_TRUE(caret) << c.name;
    const Rect caretInPanel{box.x + caret->x, box.y + caret->y, caret->width, caret->height};
    EXPECT_TRUE(inside(caretInPanel, box)) << c.name << ": the caret's line scrolled into the box";

    const PixelImage focused = panel_.render(2);
    panel_.editors().resignFocus();
    const PixelImage plain = panel_.render(2);
    const Rect everywhere{0, 0, kReviewFaceSize.width, kReviewFaceSize.height};
    const std::optional<Rect> marks = testsupport::pictureDifference(focused, plain, everywhere);
    ASSERT_TRUE(marks) << c.name;
    EXPECT_TRUE(inside(*marks, row)) << c.name << ": the ring and the caret stay in the row";
    EXPECT_TRUE(testsupport::pictureDifference(focused, plain, caretInPanel))
        << c.name << ": the caret is drawn where it stands";
    EXPECT_GE(bands(inkRows(plain, box)), c.bandsInTheBox) << c.name << ": the lines stand apart";
    const double boxBottom = box.y + box.height;
    const Rect underTheBox{box.x, boxBottom + 0.5, box.width, row.y + row.height - 2 - (boxBottom + 0.5)};
    EXPECT_EQ(bands(inkRows(plain, underTheBox)), 0) << c.name << ": nothing drawn under the box";
  }
}

// What the user edits is shown whole: after a paste of 30,000 characters over the text, Command-Down
// shows the text's end with the caret in the box, and a letter typed there is drawn there.
TEST_F(DraftReviewEditorPictureTest, AfterALongPasteTheEndAndWhatIsTypedThereAreSeen) {
  std::string pasted;
  for (int line = 1; pasted.size() < 30'000; ++line) {
    pasted += "Line " + std::to_string(line) + " of the pasted text. ";
  }
  pasted.resize(30'000);
  state_.setEditedText("Thanks, Maya!");
  panel_.rebuild();
  ViewProbe probe(panel_);
  ASSERT_EQ(probe.click(By::identifier, std::string(kReviewEditorIdentifier)), PanelMouseDownResponse::kMakeKey);
  ASSERT_TRUE(probe.press(KeyCode::kA, EventFlag::kCommand));
  ASSERT_TRUE(panel_.editors().paste(pasted));
  ASSERT_TRUE(probe.press(KeyCode::kUpArrow, EventFlag::kCommand));
  ASSERT_TRUE(probe.press(KeyCode::kDownArrow, EventFlag::kCommand));
  ASSERT_EQ(state_.editedText(), pasted);
  const Rect box = probe.find(By::identifier, std::string(kReviewEditorIdentifier))->frame;
  const std::optional<Rect> caret = panel_.states().find(*panel_.editors().focused())->caretRect;
  ASSERT_TRUE(caret);
  EXPECT_TRUE(inside({box.x + caret->x, box.y + caret->y, caret->width, caret->height}, box)) << "the caret in sight";

  const PixelImage before = panel_.render(2);
  ASSERT_TRUE(probe.type("W"));
  EXPECT_EQ(state_.editedText(), pasted + "W");
  EXPECT_EQ(probe.find(By::identifier, std::string(kReviewEditorIdentifier))->value, pasted + "W");
  const std::optional<Rect> typed = testsupport::pictureDifference(before, panel_.render(2), box);
  ASSERT_TRUE(typed) << "the letter typed is drawn";
  EXPECT_GT(typed->width, 2 * caret->width) << "more than the caret moved";
  EXPECT_TRUE(inside(*typed, box));
}

}  // namespace
}  // namespace zorvat
