// The overlay's root view: the state key of each kind, the changes of face it records, which face
// it shows for each kind and what each of its controls reaches, the error and thinking bubbles on
// the fixed-width measurer, and the reduce-transparency setting a glass face follows.

#include "overlay/overlay_content.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay/chip_bar.h"
#include "overlay/face_size.h"
#include "overlay/thinking_bubble.h"
#include "support/overlay_views.h"
#include "ui/glass_palette.h"

namespace zorvat {
namespace {

using testsupport::By;
using testsupport::FacePanel;
using testsupport::sampleReview;
using Kind = OverlayState::Kind;

// The tests write state_, content_ turns it into views, and clicks come back through the actions
// as lines in calls_. Nothing here goes through the overlay's controller. The order of the members
// matters: content_ is built from state_ and preferences_, so both come before it, and destruction
// runs the other way, dropping follow_ first, then face_, then content_.
class OverlayContentTest : public ::testing::Test {
 protected:
  OverlayContentTest() : content_(state_, actions(), preferences_) {}

  // The callbacks are matched to the members of OverlayActions by position, so a new action there
  // has to be added at the same place here. Each one writes its own prefix and its arguments,
  // which lets one string comparison show both which callback ran and with what.
  OverlayActions actions() {
    return {[this](std::size_t index, const std::string& text) {
              calls_.push_back("select " + std::to_string(index) + " " + text);
            },
            [this](const std::string& id) { calls_.push_back("review select " + id); },
            [this] { calls_.push_back("review edit"); },
            [this] { calls_.push_back("review approve"); },
            [this] { calls_.push_back("review regenerate"); },
            [this] { calls_.push_back("close"); },
            [this](std::string text) { calls_.push_back("review text " + text); }};
  }

  // The panel around the content at `size`, following it as the controller's panel does.
  FacePanel& panel(Size size, Appearance appearance = Appearance::dark) {
    face_ = std::make_unique<FacePanel>([this, appearance] { return content_.body(appearance); }, size, appearance);
    // The callback reads face_ when it fires, so after a second call to panel() it reaches the new
    // panel. It only invalidates the panel; a test has to call settle() before it looks at the
    // views.
    follow_ = content_.observe([this] { face_->panel().invalidate(); });
    return *face_;
  }

  testsupport::TestDisplayPreferences preferences_;
  OverlayState state_;
  std::vector<std::string> calls_;
  OverlayContent content_;
  std::unique_ptr<FacePanel> face_;
  Subscription follow_;
};

// The key holds what tells one showing of a face from another. Candidates are joined with a bar,
// and an empty list still gives "candidates-". A review is named by its cycle and version, here
// cycle-7 and 12, and not by its texts, so two reviews with the same pair share a key.
TEST(OverlayStateKeyTest, EachKindHasItsKey) {
  struct Case {
    Kind kind;
    std::string key;
  };
  const std::vector<Case> cases = {
      {Kind::candidates({"Sure!", "Can we do 3?", "No"}), "candidates-Sure!|Can we do 3?|No"},
      {Kind::candidates({"one"}), "candidates-one"},
      {Kind::candidates({}), "candidates-"},
      {Kind::review(sampleReview("cycle-7", 12)), "review-cycle-7-12"},
      {Kind::error("Could not generate a reply"), "error-Could not generate a reply"},
      {Kind::hidden(), "hidden"},
      {Kind::thinking(), "thinking"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stateKey(c.kind), c.key);
  }
}

TEST_F(OverlayContentTest, EachKindShowsItsFaceAndItsControlsReachTheCallbacks) {
  FacePanel& face = panel(kReviewFaceSize);
  const DraftReview review = sampleReview();
  struct Case {
    const char* name;
    Kind kind;
    By by;
    std::string control;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"a pill", Kind::candidates({"Sure!", "Later"}), By::label, "Later", {"select 1 Later"}},
      {"a review row", Kind::review(review), By::label, "careful", {"review select c"}},
      {"regenerate", Kind::review(review), By::symbol, "arrow.clockwise", {"review regenerate"}},
      {"the card's close", Kind::review(review), By::symbol, "xmark", {"close"}},
      {"edit", Kind::review(review), By::label, "Edit", {"review edit"}},
      {"approve", Kind::review(review), By::label, "Approve", {"review approve"}},
      {"the error has no controls", Kind::error("Could not generate a reply"), By::role, "AXButton", {}},
      {"the bubble has no controls", Kind::thinking(), By::role, "AXButton", {}},
  };
  for (const Case& c : cases) {
    state_.setKind(c.kind);
    // The rows share one state_, so the candidate selected for the Edit row must not carry over
    // into the Approve row, which makes its own selection.
    state_.resetReviewUI();
    // Edit and Approve act on a selected candidate. Selecting it on the state rather than by a
    // click keeps the row to the one control it is about.
    if (c.control == "Edit" || c.control == "Approve") state_.selectReviewCandidate("b", review);
    face.settle();
    calls_.clear();
    // An empty list of calls means that the control must be absent. The click below is still tried
    // in those rows, and must then leave calls_ empty.
    EXPECT_EQ(face.probe().find(c.by, c.control).has_value(), !c.calls.empty()) << c.name;
    face.probe().click(c.by, c.control);
    EXPECT_EQ(calls_, c.calls) << c.name;
  }
  state_.setKind(Kind::hidden());
  face.settle();
  EXPECT_TRUE(face.probe().elements().empty());  // hidden shows nothing
}

TEST_F(OverlayContentTest, TheErrorBubbleKeepsItsMinimumAndCutsToTwoLines) {
  // 13-point text: 6.5 points a character, 15.6 a line; the panel is 260 x 64.
  FacePanel& face = panel(kErrorFaceSize);
  // At 6.5 points a character this is 1300 points of text. With 35 characters to a line it would
  // need six lines, so the limit of two really cuts it.
  const std::string longMessage(200, 'w');
  struct Case {
    const char* name;
    std::string message;
    Rect text;
  };
  // Short: 26 characters are 169 points, and with 14 of padding on both sides 197, below the
  // minimum of 220; the text starts at x 34 and y 24.2. Long: 35 characters are 227.5 points, the
  // bubble 255.5 x 51.2, and the text starts at x 16.25 and y 16.4.
  const std::vector<Case> cases = {
      // A bubble of 220 x 48 at least, centred in the panel; the text at its leading edge.
      {"short", "Could not generate a reply", {20 + 14, 8 + (48 - 15.6) / 2, 26 * 6.5, 15.6}},
      // Wrapped at 260 - 28 = 232 points (35 characters) and cut after two lines.
      {"long", longMessage, {(260 - 255.5) / 2 + 14, (64 - 51.2) / 2 + 10, 35 * 6.5, 2 * 15.6}},
  };
  for (const Case& c : cases) {
    state_.setKind(Kind::error(c.message));
    face.settle();
    // The text is found by its whole message even when it is cut: the cut shows in the height of
    // the frame, not in the text the element exposes.
    const auto text = face.probe().find(By::text, c.message);
    ASSERT_TRUE(text) << c.name;
    EXPECT_NEAR(text->frame.x, c.text.x, 1e-9) << c.name;
    EXPECT_NEAR(text->frame.y, c.text.y, 1e-9) << c.name;
    EXPECT_NEAR(text->frame.width, c.text.width, 1e-9) << c.name;
    EXPECT_NEAR(text->frame.height, c.text.height, 1e-9) << c.name;
  }
}

TEST_F(OverlayContentTest, TheThinkingBubbleSaysWhatTheRequestIs) {
  FacePanel& face = panel(kThinkingFaceSize);
  struct Case {
    bool isAction;
    const char* label;
    const char* word;
    Color mark;
  };
  const std::vector<Case> cases = {
      {false, "Generating reply", "Drafting", TavroActionGlassPalette::accent},
      {true, "Generating action", "Thinking", kActionStrokeColor},
  };
  for (const Case& c : cases) {
    // Both rows set the same kind, so the new label, word and colour in the second row can come
    // from this flag alone.
    state_.setIsAction(c.isAction);
    state_.setKind(Kind::thinking());
    face.settle();
    const std::vector<PanelAccessibilityNode> top = face.panel().accessibilityNodes();
    ASSERT_EQ(top.size(), 1u) << c.word;
    const PanelAccessibilityNode* bubble = &top[0];
    EXPECT_EQ(bubble->label, c.label);
    EXPECT_EQ(bubble->frame, (Rect{0, 0, 176, 44}));  // it fills the panel
    ASSERT_EQ(bubble->children.size(), 3u);
    EXPECT_EQ(bubble->children[0].label, "sparkles");
    EXPECT_EQ(bubble->children[1].value, c.word);
    EXPECT_EQ(bubble->children[2].role, "AXProgressIndicator");
    // 176 wide, less 11 of padding and the spinner's own 16, puts its left edge at 149.
    EXPECT_EQ(bubble->children[2].frame.x, 176 - 11 - 16);  // the spinner at the trailing edge
    // The accessibility nodes are checked for words and places; the colour is looked for in the
    // view tree, where one symbol in the expected colour is enough.
    bool markedSparkle = false;
    testsupport::eachView(face.panel().tree(), [&](const View& view) {
      const auto* symbol = view.as<SymbolNode>();
      markedSparkle = markedSparkle || (symbol != nullptr && symbol->color == c.mark);
    });
    EXPECT_TRUE(markedSparkle) << c.word;
  }
}

TEST_F(OverlayContentTest, AGlassFaceFollowsReduceTransparencyWhileItIsShown) {
  FacePanel& face = panel(kThinkingFaceSize);
  // Glass and opaque use the same tint and differ in opacity, so looking for one exact fill tells
  // which of the two was drawn.
  const Color glassTint = TavroActionGlassPalette::tint.opacity(0.20);
  const Color opaque = TavroActionGlassPalette::tint;
  EXPECT_EQ(preferences_.observerCount(), 0u);  // hidden: no card, no setting followed

  state_.setKind(Kind::thinking());
  face.settle();
  EXPECT_EQ(preferences_.observerCount(), 1u);
  EXPECT_TRUE(testsupport::fills(face.panel().tree(), glassTint));

  preferences_.value.reduceTransparency = true;
  // Changing the value above tells nobody; the observers hear of it through this call.
  preferences_.notify();
  face.settle();
  EXPECT_TRUE(testsupport::fills(face.panel().tree(), opaque));
  EXPECT_FALSE(testsupport::fills(face.panel().tree(), glassTint));

  // A notification that changes nothing still builds the face again.
  const int builds = face.panel().buildCount();
  preferences_.notify();
  face.settle();
  EXPECT_EQ(face.panel().buildCount(), builds + 1);

  // A new request on the same face keeps the card and its setting; another face drops them.
  state_.setKind(Kind::thinking());
  // The count is read before settle(), so the subscription has to be kept or dropped as the kind
  // is set and not at the next build of the face.
  EXPECT_EQ(preferences_.observerCount(), 1u);
  state_.setKind(Kind::candidates({"a"}));
  EXPECT_EQ(preferences_.observerCount(), 0u);
  state_.setKind(Kind::review(sampleReview()));
  face.settle();
  EXPECT_EQ(preferences_.observerCount(), 1u);
  // Reduce transparency was switched on before this card existed and no notification has come
  // since, so the card can know of it only by reading the setting when it is made.
  EXPECT_TRUE(testsupport::fills(face.panel().tree(), opaque));  // read afresh when the card comes
}

TEST_F(OverlayContentTest, ANewBarStartsWithoutHover) {
  FacePanel& face = panel(candidatesFaceSize(2));
  state_.setKind(Kind::candidates({"one", "two"}));
  face.settle();
  face.probe().hover(By::label, "two");
  EXPECT_TRUE(face.probe().find(By::label, "Close"));
  EXPECT_TRUE(testsupport::fills(face.panel().tree(), pillBackground(true, Appearance::dark)));
  state_.setKind(Kind::error("x"));
  face.settle();
  // These are the same two texts as before, so the state key is the same as well. What must clear
  // the hover is the error face in between, since no pointer event is sent after the first bar.
  state_.setKind(Kind::candidates({"one", "two"}));
  face.settle();
  EXPECT_FALSE(face.probe().find(By::label, "Close"));
  EXPECT_FALSE(testsupport::fills(face.panel().tree(), pillBackground(true, Appearance::dark)));
}

}  // namespace
}  // namespace zorvat
