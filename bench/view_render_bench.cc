// The view toolkit's cost per frame: a warm layout and paint of the reference card (a glass card
// with a title, three rows of text and two buttons) at backing scale 2, whose median should stay
// under 8 ms, half of a 16.7 ms frame; the layout alone; and the first font initialisation, paid
// once by the first panel that shows, never at start-up.
//
// Each case reports its median over repetitions and, as counters, its share of the 8 ms goal and of
// a 60 Hz frame (1.0 = all of it). There is no outside tool that lays out and paints these views,
// so the goal and the frame are yardsticks, and the warm frame is also timed beside its drawing
// floor: the same picture drawn straight with Cairo and PangoCairo at the positions the layout
// gave, with no view tree, layout or cache of ours, in rotated rounds, reporting both frames' min /
// median / max and the ratio of the medians (bench/harness/beside_the_floor.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "harness/beside_the_floor.h"
#include "harness/drawing_floor.h"
#include "harness/frame_goal.h"
#include "probe/font_library_leaks.h"
#include "support/reference_card.h"
#include "ui/layout.h"
#include "ui/pango_text_measurer.h"
#include "ui/renderer.h"

namespace {

using zorvat::FontLibrary;
using zorvat::PangoTextMeasurer;
using zorvat::PlacedView;
using zorvat::ProposedSize;
using zorvat::RenderOptions;
using zorvat::View;

using zorvat::bench::reportFrameShares;
using zorvat::bench::timeFrameShares;

const ProposedSize kPanel{400, std::nullopt};

void BM_ReferenceCardLayoutAndPaintScale2(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const View card = zorvat::testsupport::referenceCard();
  // Warm: fonts loaded and glyphs cached by one frame before timing.
  benchmark::DoNotOptimize(zorvat::renderView(zorvat::layoutView(card, kPanel, measurer), RenderOptions{}, fonts));
  timeFrameShares(state, [&] {
    const PlacedView placed = zorvat::layoutView(card, kPanel, measurer);
    benchmark::DoNotOptimize(zorvat::renderView(placed, RenderOptions{}, fonts));
  });
}
BENCHMARK(BM_ReferenceCardLayoutAndPaintScale2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

void BM_ReferenceCardLayoutOnly(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const View card = zorvat::testsupport::referenceCard();
  benchmark::DoNotOptimize(zorvat::layoutView(card, kPanel, measurer));
  timeFrameShares(state, [&] { benchmark::DoNotOptimize(zorvat::layoutView(card, kPanel, measurer)); });
}
BENCHMARK(BM_ReferenceCardLayoutOnly)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// A card seen for the first time: fonts loaded (not timed), but no text shaped or glyph drawn yet.
void BM_ReferenceCardFirstFrameScale2(benchmark::State& state) {
  const View card = zorvat::testsupport::referenceCard();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fonts = std::make_unique<FontLibrary>();
    PangoTextMeasurer measurer(*fonts);
    benchmark::DoNotOptimize(measurer.measure("x", {}, std::nullopt, 0));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const PlacedView placed = zorvat::layoutView(card, kPanel, measurer);
    benchmark::DoNotOptimize(zorvat::renderView(placed, RenderOptions{}, *fonts));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    fonts.reset();
    state.ResumeTiming();
  }
  reportFrameShares(state, seconds);
}
BENCHMARK(BM_ReferenceCardFirstFrameScale2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// A fresh font library each time: the configuration read, the font map built and the first
// text of the card measured.
void BM_FirstFontInitialisation(benchmark::State& state) {
  timeFrameShares(state, [&] {
    FontLibrary fonts;
    PangoTextMeasurer measurer(fonts);
    benchmark::DoNotOptimize(measurer.measure("Choose how to reply", {15, zorvat::FontWeight::bold}, std::nullopt, 0));
  });
}
BENCHMARK(BM_FirstFontInitialisation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// The warm frame of BM_ReferenceCardLayoutAndPaintScale2 and the floor of the same picture, in
// turns. Registered last: it keeps freed memory in the process (beside_the_floor.h).
void BM_ReferenceCardBesideTheFloor(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const View card = zorvat::testsupport::referenceCard();
  const zorvat::benchsupport::DrawingFloor floor(zorvat::layoutView(card, kPanel, measurer), RenderOptions{}, fonts);
  zorvat::benchsupport::timeBesideTheFloor(
      state, "reference-card",
      [&] { return zorvat::renderView(zorvat::layoutView(card, kPanel, measurer), RenderOptions{}, fonts); }, floor);
}
BENCHMARK(BM_ReferenceCardBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
