// The overlay's view model: which selections and approvals it refuses, the edit buffers it keeps
// across selections, the 400-character limit of an approved reply, and what it tells its faces.

#include "overlay/overlay_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/overlay_views.h"

namespace zorvat {
namespace {

using testsupport::sampleReview;

// Repeats whole byte strings, so 400 copies of a multi-byte piece make 400 user-perceived
// characters but many more bytes.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The parts of the state a refused call must leave alone.
struct Snapshot {
  // No value means that nothing is selected, which differs from a selection with empty text.
  std::optional<std::string> selected;
  std::string edited;
  std::map<std::string, std::string> buffers;
  bool editing;
  // Memberwise equality lets one expectation cover all four fields, so a refused call that touched
  // any of them shows up.
  bool operator==(const Snapshot&) const = default;
};

// Copies the values out, so later calls on the state cannot change a snapshot taken earlier.
Snapshot snapshot(const OverlayState& s) {
  return {s.selectedCandidateId(), s.editedText(), s.editBuffers(), s.isEditing()};
}

// Each case starts from a selected, edited candidate with the editor open, so every compared field
// holds something a faulty refusal could lose. The first two cases ask for "b" from the full
// review, which leaves the flag as the only reason to refuse.
TEST(OverlayStateTest, SelectionIsRefusedWhileBusyPendingOrForAnUnknownId) {
  const DraftReview review = sampleReview();
  DraftReview empty = review;
  // Only the candidates go, so "b" is refused here because the list is empty and not because
  // another part of the review differs.
  empty.candidates.clear();
  struct Case {
    const char* name;
    std::function<void(OverlayState&)> prepare;
    std::string id;
    const DraftReview* review;
  };
  const std::vector<Case> cases = {
      {"busy", [](OverlayState& s) { s.setBusy(true); }, "b", &review},
      {"a paste pending", [](OverlayState& s) { s.setApprovedPastePending(true); }, "b", &review},
      {"an id the review does not hold", [](OverlayState&) {}, "z", &review},
      {"an id of another case", [](OverlayState&) {}, "B", &review},
      {"a review without candidates", [](OverlayState&) {}, "b", &empty},
  };
  for (const Case& c : cases) {
    OverlayState state;
    ASSERT_TRUE(state.selectReviewCandidate("a", review));
    state.setEditedText("edited a");
    state.setIsEditing(true);
    c.prepare(state);
    // Taken after prepare, so that the comparison covers the refused call alone and not what the
    // case set up.
    const Snapshot before = snapshot(state);
    EXPECT_FALSE(state.selectReviewCandidate(c.id, *c.review)) << c.name;
    EXPECT_EQ(snapshot(state), before) << c.name;
  }
}

// Walks a, b, a with a different edit in each, so text that leaked from one candidate into the
// other would be seen. Buffers are keyed by candidate id and survive the selection moving away.
TEST(OverlayStateTest, EachCandidateKeepsItsEditAcrossSelections) {
  const DraftReview review = sampleReview();
  OverlayState state;
  ASSERT_TRUE(state.selectReviewCandidate("a", review));
  EXPECT_EQ(state.editedText(), "Yes, Thursday works.");
  EXPECT_EQ(state.editBuffers().at("a"), "Yes, Thursday works.");  // a buffer from the first selection on
  state.setEditedText("x");
  ASSERT_TRUE(state.selectReviewCandidate("b", review));
  EXPECT_EQ(state.selectedCandidateId(), "b");
  EXPECT_EQ(state.editedText(), "Thanks, Maya!");
  // By the time "b" is selected, the edit typed for "a" must be in its buffer, because editedText
  // now holds the text of "b".
  EXPECT_EQ(state.editBuffers().at("a"), "x");
  state.setEditedText("y");
  ASSERT_TRUE(state.selectReviewCandidate("a", review));
  EXPECT_EQ(state.editedText(), "x");  // A's edit, not the text the host sent
  EXPECT_EQ(state.editBuffers().at("b"), "y");
  // A buffer comes with a candidate's first selection, so an id that was never selected has none.
  EXPECT_FALSE(state.editBuffers().contains("c"));

  // Selecting the selected candidate again keeps its own edit and closes the editor.
  state.setEditedText("x2");
  state.setIsEditing(true);
  ASSERT_TRUE(state.selectReviewCandidate("a", review));
  EXPECT_EQ(state.editedText(), "x2");
  EXPECT_FALSE(state.isEditing());

  // A new face starts empty, keeping the kind and the trigger.
  state.setKind(OverlayState::Kind::review(review));
  // The flags are raised first so that the reset has something to clear: busy and the pending
  // paste must fall, while isAction must stay true.
  state.setIsAction(true);
  state.setBusy(true);
  state.setApprovedPastePending(true);
  state.resetReviewUI();
  EXPECT_EQ(snapshot(state), (Snapshot{std::nullopt, "", {}, false}));
  EXPECT_FALSE(state.busy());
  EXPECT_FALSE(state.approvedPastePending());
  EXPECT_EQ(state.kind(), OverlayState::Kind::review(review));
  EXPECT_TRUE(state.isAction());
}

// The limit is tested on both sides, 400 accepted and 401 refused, for clusters of different
// sizes. Text that is empty after trimming gives no approval.
TEST(OverlayStateTest, ApprovalTrimsAndCountsUserPerceivedCharacters) {
  // Three bytes and two code points that count as one character, so a count by code points would
  // refuse 400 of them as 800.
  const std::string combining = "e\xCC\x81";                                  // é as e and a combining acute
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";              // thumbs up with a skin tone
  // Eleven bytes and three code points joined into one character: 400 of them are 4400 bytes and
  // 1200 code points, and still within the limit.
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman, joiner, girl
  // The last three blanks take several bytes each in UTF-8, so a trim that looks at single ASCII
  // bytes would leave them. The case of 400 letters inside blanks passes only if trimming comes
  // before counting.
  const std::string blanks = " \t\r\n\xC2\x85\xC2\xA0\xE3\x80\x80";  // space, tab, CR, LF, NEL, NBSP, ideographic
  struct Case {
    const char* name;
    std::string edited;
    std::optional<std::string> finalText;
  };
  const std::vector<Case> cases = {
      {"plain", "Sounds good", "Sounds good"},
      {"blanks at both ends are trimmed", blanks + "Sounds good" + blanks, "Sounds good"},
      {"blanks inside stay", "a \n b", "a \n b"},
      {"only blanks and line ends", blanks + "\n\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"400 letters", repeated("a", 400), repeated("a", 400)},
      {"401 letters", repeated("a", 401), std::nullopt},
      {"400 letters inside blanks", blanks + repeated("a", 400) + blanks, repeated("a", 400)},
      {"400 combining clusters", repeated(combining, 400), repeated(combining, 400)},
      {"401 combining clusters", repeated(combining, 401), std::nullopt},
      {"400 emoji with modifiers", repeated(thumbs, 400), repeated(thumbs, 400)},
      {"401 emoji with modifiers", repeated(thumbs, 401), std::nullopt},
      {"400 joined families", repeated(family, 400), repeated(family, 400)},
      {"401 joined families", repeated(family, 401), std::nullopt},
  };
  const DraftReview review = sampleReview();
  for (const Case& c : cases) {
    OverlayState state;
    ASSERT_TRUE(state.selectReviewCandidate("b", review));
    state.setEditedText(c.edited);
    const std::optional<DraftReviewApproval> approval = state.approval(review);
    // Stops the test on a mismatch, so the dereference of finalText below is reached only when
    // both sides hold a value.
    ASSERT_EQ(approval.has_value(), c.finalText.has_value()) << c.name;
    if (approval) {
      EXPECT_EQ(*approval, (DraftReviewApproval{"b", *c.finalText})) << c.name;
    }
  }
}

TEST(OverlayStateTest, ApprovalIsRefusedWhileBusyPendingOrWithoutASelectionOfThisReview) {
  const DraftReview review = sampleReview();
  DraftReview other = sampleReview("cycle-2");
  // The selection "b" has no match in this review, so an approval against it must fail although
  // the state itself is ready to approve.
  other.candidates[1].candidateId = "b2";
  struct Case {
    const char* name;
    std::function<void(OverlayState&)> prepare;
    const DraftReview* review;
  };
  const std::vector<Case> cases = {
      {"busy", [](OverlayState& s) { s.setBusy(true); }, &review},
      {"a paste pending", [](OverlayState& s) { s.setApprovedPastePending(true); }, &review},
      {"nothing selected", [](OverlayState& s) { s.setSelectedCandidateId(std::nullopt); }, &review},
      {"the selection is not in the review", [](OverlayState&) {}, &other},
  };
  for (const Case& c : cases) {
    OverlayState state;
    ASSERT_TRUE(state.selectReviewCandidate("b", review));
    // Shows that the same state can be approved before the case is prepared, so the refusal below
    // comes from the prepared change or from the other review.
    ASSERT_TRUE(state.approval(review)) << c.name;
    c.prepare(state);
    EXPECT_FALSE(state.approval(*c.review)) << c.name;
  }
}

TEST(OverlayStateTest, EveryPublishedFieldTellsTheFacesWhenSet) {
  const DraftReview review = sampleReview();
  OverlayState state;
  int heard = 0;
  const Subscription subscription = state.observe([&heard] { ++heard; });
  // The order matters: busy and the pending paste are set to false before the last entry, since a
  // refused selection would tell the faces nothing and break the count.
  const std::vector<std::function<void()>> publishes = {
      [&] { state.setKind(OverlayState::Kind::thinking()); },
      [&] { state.setKind(OverlayState::Kind::thinking()); },  // the same value still tells
      [&] { state.setIsAction(false); },
      [&] { state.setSelectedCandidateId("a"); },
      [&] { state.setEditedText("t"); },
      [&] { state.setEditBuffer("a", "t"); },
      [&] { state.setIsEditing(true); },
      [&] { state.setBusy(false); },
      [&] { state.setApprovedPastePending(false); },
      [&] { state.resetReviewUI(); },
      [&] { state.selectReviewCandidate("a", review); },
  };
  for (std::size_t i = 0; i < publishes.size(); ++i) {
    publishes[i]();
    // Expects exactly one call for each publish, also for the reset and the selection, which
    // change several fields at once.
    EXPECT_EQ(heard, static_cast<int>(i) + 1) << "publish " << i;
  }
  // Refusals change nothing and say nothing; the keyboard flag is the controller's alone.
  state.setBusy(true);
  // Read after setBusy, which itself tells the faces, so the last check counts only the refused
  // selection and the keyboard flag.
  const int before = heard;
  EXPECT_FALSE(state.selectReviewCandidate("b", review));
  state.setAcceptsReviewKeyboardFocus(true);
  EXPECT_TRUE(state.acceptsReviewKeyboardFocus());
  EXPECT_EQ(heard, before);
}

}  // namespace
}  // namespace zorvat
