// The cursor overlay's review card per frame: a warm layout and paint of the whole 540 x 470 card
// at backing scale 2, with nothing selected, with a selection (the footer shown), with a summary
// and rows long enough to be cut, and busy (every row disabled), whose median should stay under the
// 8 ms goal, half of a 16.7 ms frame; and a click's cost: a selection changed, the card built, laid
// out and painted again.
//
// Each case reports its median over repetitions and, as counters, its share of the 8 ms goal and of
// a 60 Hz frame (1.0 = all of it). No outside tool lays out and paints these views, so the goal and
// the frame are yardsticks, and each state's warm frame is also timed beside its drawing floor: the
// same picture drawn straight with Cairo and PangoCairo at the positions the layout gave, with no
// view tree, layout or cache of ours, in rotated rounds, reporting both frames' min / median / max
// and the ratio of the medians (bench/harness/beside_the_floor.h).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "harness/beside_the_floor.h"
#include "harness/drawing_floor.h"
#include "harness/frame_goal.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_state.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "ui/layout.h"
#include "ui/pango_text_measurer.h"
#include "ui/renderer.h"
#include "ui/view_panel.h"

namespace {

using namespace zorvat;
using zorvat::bench::timeFrameShares;
using zorvat::testsupport::reviewCandidate;

constexpr double kScale = 2;

DraftReview review(bool overflowing) {
  const std::string summary = "Maya asks whether the launch can move to Thursday; the team is waiting on your answer.";
  std::string text = "Thanks for checking, Maya! Thursday is fine by me; I'll share the new timeline shortly.";
  if (overflowing) {
    for (int i = 0; i < 3; ++i) text += " " + text;
  }
  return {"cycle-1",
          1,
          overflowing ? summary + " " + summary + " " + summary : summary,
          {reviewCandidate("a", "direct", text), reviewCandidate("b", "warm", text),
           reviewCandidate("c", "careful", text)}};
}

// The card of one state, ready to lay out and paint. `shownState` 0: nothing selected, 1: a selection,
// 2: overflowing texts with a selection, 3: a selection while busy (every row disabled, each in a
// group of its own; the panel's view states dim them, which a bare layout and paint leaves out).
struct ReviewCardFrame {
  explicit ReviewCardFrame(std::int64_t shownState) : shown(review(shownState == 2)) {
    model.setKind(OverlayState::Kind::review(shown));
    if (shownState > 0) {
      model.selectReviewCandidate("b", shown);
    }
    model.setBusy(shownState == 3);
    card = DraftReviewCard(model, shown, {}, Appearance::dark, false);
    options.scale = kScale;
  }

  PixelImage draw() { return renderView(layoutView(card, panel, measurer), options, fonts); }

  FontLibrary fonts;
  PangoTextMeasurer measurer{fonts};
  const DraftReview shown;
  OverlayState model;
  View card;
  const ProposedSize panel{kReviewFaceSize.width, kReviewFaceSize.height};
  RenderOptions options;
};

// state.range(0): the state shown (ReviewCardFrame).
void BM_ReviewCardLayoutAndPaintScale2(benchmark::State& state) {
  ReviewCardFrame frame(state.range(0));
  // Warm: fonts loaded and glyphs cached by one frame before timing.
  benchmark::DoNotOptimize(frame.draw());
  timeFrameShares(state, [&] { benchmark::DoNotOptimize(frame.draw()); });
}
BENCHMARK(BM_ReviewCardLayoutAndPaintScale2)
    ->ArgName("state")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// A row click as the panel takes it: the selection moves, the card is built again from the state,
// laid out and painted.
void BM_ReviewCardSelectionChangeScale2(benchmark::State& state) {
  ManualMainLoop loop;
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const DraftReview shown = review(false);
  OverlayState model;
  model.setKind(OverlayState::Kind::review(shown));
  testsupport::TestDisplayPreferences display(Appearance::dark);
  ViewPanel panel([&](Appearance appearance) { return DraftReviewCard(model, shown, {}, appearance, false); }, loop,
                  measurer, fonts, display);
  panel.setSize(kReviewFaceSize);
  benchmark::DoNotOptimize(panel.render(kScale));
  int turn = 0;
  timeFrameShares(state, [&] {
    model.selectReviewCandidate(shown.candidates[static_cast<std::size_t>(turn++ % 3)].candidateId, shown);
    panel.rebuild();
    benchmark::DoNotOptimize(panel.render(kScale));
  });
}
BENCHMARK(BM_ReviewCardSelectionChangeScale2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// The warm frame of each state of BM_ReviewCardLayoutAndPaintScale2 and the floor of the same
// picture, in turns. Registered last: it keeps freed memory in the process (beside_the_floor.h).
void BM_ReviewCardBesideTheFloor(benchmark::State& state) {
  ReviewCardFrame frame(state.range(0));
  const zorvat::benchsupport::DrawingFloor floor(layoutView(frame.card, frame.panel, frame.measurer), frame.options,
                                                 frame.fonts);
  zorvat::benchsupport::timeBesideTheFloor(
      state, "review-card-" + std::to_string(state.range(0)), [&] { return frame.draw(); }, floor);
}
BENCHMARK(BM_ReviewCardBesideTheFloor)
    ->ArgName("state")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
