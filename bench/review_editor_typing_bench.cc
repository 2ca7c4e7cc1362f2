// A key typed into the review card's editor as the panel takes it: the edit, the card built again
// from the state, laid out, the caret placed, and the frame painted at backing scale 2. The text is
// one word of 1,000 letters with no space (the hardest case for line wrapping) or 1,000 letters of
// ordinary words; keys alternate a typed letter and Delete, so the text keeps its length. Its
// median should stay under the 8 ms goal, half of a 16.7 ms frame.
//
// Each case reports its median over repetitions and, as counters, its share of the 8 ms goal and of
// a 60 Hz frame (1.0 = all of it).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "harness/frame_goal.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_state.h"
#include "platform/key_codes.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "ui/pango_text_measurer.h"
#include "ui/view_panel.h"

namespace {

using namespace zorvat;
using zorvat::bench::timeFrameShares;
using zorvat::testsupport::reviewCandidate;

std::string thousandLetters(bool oneWord) {
  std::string text;
  while (text.size() < 1000) {
    text += oneWord || text.size() % 8 != 7 ? 'a' : ' ';
  }
  return text;
}

// state.range(0): 1 for one word without spaces, 0 for words.
void BM_ReviewEditorKeyScale2(benchmark::State& state) {
  ManualMainLoop loop;
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const std::string text = thousandLetters(state.range(0) == 1);
  const DraftReview shown{"cycle-1",
                          1,
                          "Maya asks whether the launch can move to Thursday.",
                          {reviewCandidate("a", "direct", text), reviewCandidate("b", "warm", "Sure."),
                           reviewCandidate("c", "careful", "Let me check.")}};
  OverlayState model;
  model.setKind(OverlayState::Kind::review(shown));
  model.selectReviewCandidate("a", shown);
  model.setIsEditing(true);
  DraftReviewCardActions actions;
  actions.onEditText = [&model](std::string edited) { model.setEditedText(std::move(edited)); };
  testsupport::TestDisplayPreferences display(Appearance::dark);
  ViewPanel panel([&](Appearance appearance) { return DraftReviewCard(model, shown, actions, appearance, false); },
                  loop, measurer, fonts, display);
  panel.setSize(kReviewFaceSize);
  if (!panel.focusFirstEditor()) {
    state.SkipWithError("the card shows no editor");
    return;
  }
  benchmark::DoNotOptimize(panel.render(2));
  int turn = 0;
  timeFrameShares(state, [&] {
    const bool typing = turn++ % 2 == 0;
    panel.keyDown(typing ? KeyEvent{0, 0, "b", "b"} : KeyEvent{KeyCode::kDelete, 0, "\x7f", "\x7f"});
    benchmark::DoNotOptimize(panel.render(2));
  });
  if (turn % 2 == 1) {
    panel.keyDown({KeyCode::kDelete, 0, "\x7f", "\x7f"});  // the last letter typed, taken back
  }
  if (model.editedText() != text) {
    state.SkipWithError("the keys did not edit the text");
  }
}
BENCHMARK(BM_ReviewEditorKeyScale2)
    ->ArgName("one_word")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
