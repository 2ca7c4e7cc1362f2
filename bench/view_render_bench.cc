// The view toolkit's cost per frame: a warm layout and paint of the reference card (a glass card
// with a title, three rows of text and two buttons) at backing scale 2, whose median should stay
// under 8 ms, half of a 16.7 ms frame; the layout alone; and the first font initialisation, paid
// once by the first panel that shows, never at start-up.
//
// Each case reports its median over repetitions and, as counters, its share of the 8 ms goal and of
// a 60 Hz frame (1.0 = all of it).

#include <benchmark/benchmark.h>

#include "support/font_library_leaks.h"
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

constexpr double kGoalSeconds = 0.008;
constexpr double kFrameSeconds = 1.0 / 60;
const ProposedSize kPanel{400, std::nullopt};

// Counters whose median, over the repetitions, is the case's median time as a share of the goal
// and of a frame.
void reportShares(benchmark::State& state) {
  // (goal x iterations / seconds) inverted: the time of one iteration over the goal.
  const auto kShare = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["of_8ms_goal"] = benchmark::Counter(kGoalSeconds, kShare);
  state.counters["of_60hz_frame"] = benchmark::Counter(kFrameSeconds, kShare);
}

void BM_ReferenceCardLayoutAndPaintScale2(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  const View card = zorvat::testsupport::referenceCard();
  // Warm: fonts loaded and glyphs cached by one frame before timing.
  benchmark::DoNotOptimize(zorvat::renderView(zorvat::layoutView(card, kPanel, measurer), RenderOptions{}, fonts));
  for (auto _ : state) {
    const PlacedView placed = zorvat::layoutView(card, kPanel, measurer);
    benchmark::DoNotOptimize(zorvat::renderView(placed, RenderOptions{}, fonts));
  }
  reportShares(state);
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
  for (auto _ : state) {
    benchmark::DoNotOptimize(zorvat::layoutView(card, kPanel, measurer));
  }
  reportShares(state);
}
BENCHMARK(BM_ReferenceCardLayoutOnly)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// A fresh font library each time: the configuration read, the font map built and the first
// text of the card measured.
void BM_FirstFontInitialisation(benchmark::State& state) {
  for (auto _ : state) {
    FontLibrary fonts;
    PangoTextMeasurer measurer(fonts);
    benchmark::DoNotOptimize(measurer.measure("Choose how to reply", {15, zorvat::FontWeight::bold}, std::nullopt, 0));
  }
  reportShares(state);
}
BENCHMARK(BM_FirstFontInitialisation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
