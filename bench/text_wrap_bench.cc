// What long texts cost to show. A word without spaces (a URL, a hash, a base64 blob in a chat)
// wraps between its characters; it should cost about what the same text with a space every few
// letters costs, which wraps at its words, not grow with the square of its length:
// - BM_WordBesideSpacedText: a 10,000-letter word and the same letters with a space after every
//   sixth, each laid out 300 points wide by the font library, in rounds taking turns; counters:
//   min / median / max milliseconds of each and the ratio of the medians (word over spaced text),
//   whose goal is at most 2;
// - BM_FlowCardWordBesideSpacedText: the same two texts as the one step of a flow card, the card
//   built, laid out as its window does (fitting height, then the window's size) and drawn once at
//   scale 2, with the same counters;
// - BM_FlowCardThousandSteps: a flow card of 1,000 steps built, laid out and drawn once so, with
//   texts never shaped before (a font library of its own, loaded, not timed), whose goal is 250 ms
//   (`of_250ms_goal`); beside it, in rounds taking turns, a card of 100 such steps shown the same
//   way, and the ratio of the medians (`ratio_1000_over_100`): 10 for a time that grows in step
//   with the steps, about 100 for one that grows with their square; what does not grow with the
//   steps keeps it well below 10 (1.5 to 3 on the machines it has run on).
// - BM_FinalPastePreview100KB: a final-paste preview whose body is 100 KB of lines ("Line N of the
//   long draft with some words."), which the card draws whole, built, laid out and drawn once so
//   by a font library of its own (`ms`, min / median / max); beside it, in rounds taking turns, a
//   body of 10 KB shown the same way, and the ratio of the medians (`ratio_100KB_over_10KB`): 10
//   for a time that grows in step with the body, less where the rest of the card weighs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/side_by_side.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/font_library_leaks.h"
#include "probe/test_display_preferences.h"
#include "ui/font_library.h"
#include "ui/pango_text_measurer.h"
#include "ui/view_panel.h"
#include "windows/flow_window_state.h"
#include "windows/flow_window_view.h"

namespace {

using namespace zorvat;
using zorvat::benchsupport::Figures;
using zorvat::benchsupport::frameMilliseconds;
using zorvat::benchsupport::reportFigures;

constexpr std::size_t kLetters = 10000;
constexpr int kRounds = 9;
constexpr double kLineWidth = 300;
constexpr double kThousandStepsGoalSeconds = 0.25;

// `letters` letters from `first` on; a space stands after every sixth letter when `spaced`.
std::string letters(std::size_t count, std::size_t first, bool spaced) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += spaced && i % 7 == 6 ? ' ' : static_cast<char>('a' + (first + i) % 26);
  }
  return text;
}

// Times `run(spaced, round)` for the word and the spaced text in rounds that take turns to go
// first. Each round lays out texts never laid out before, so no kept layout answers.
template <class Run>
void wordBesideSpaced(benchmark::State& state, Run run) {
  Figures word;
  Figures spaced;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const bool wordFirst = round % 2 == 0;
      for (bool spacedNow : {!wordFirst, wordFirst}) {
        (spacedNow ? spaced : word).runs.push_back(frameMilliseconds(1, [&] { run(spacedNow, round); }));
      }
    }
    state.SetIterationTime(word.median() / 1000);
  }
  reportFigures(state, "word", word);
  reportFigures(state, "spaced", spaced);
  state.counters["ratio"] = word.median() / spaced.median();
}

void BM_WordBesideSpacedText(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  benchmark::DoNotOptimize(measurer.measure("x", {}, std::nullopt, 0));
  wordBesideSpaced(state, [&](bool spaced, int round) {
    benchmark::DoNotOptimize(
        measurer.measure(letters(kLetters, static_cast<std::size_t>(round), spaced), {11}, kLineWidth, 0));
  });
}
BENCHMARK(BM_WordBesideSpacedText)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// A card as its window shows it the first time: built, sized to its fitting height and drawn.
void showCard(const FlowWindowState& state, FontLibrary& fonts) {
  ManualMainLoop loop;
  PangoTextMeasurer measurer(fonts);
  testsupport::TestDisplayPreferences display(Appearance::dark);
  ViewPanel panel([&](Appearance shown) { return FlowWindowView(state, {}, shown, false); }, loop, measurer, fonts,
                  display);
  panel.setSize(flowWindowPanelSize(panel.fittingSize().height, state.isFinalPastePreview()));
  benchmark::DoNotOptimize(panel.render(2));
}

void BM_FlowCardWordBesideSpacedText(benchmark::State& state) {
  FontLibrary fonts;
  benchmark::DoNotOptimize(PangoTextMeasurer(fonts).measure("x", {}, std::nullopt, 0));
  wordBesideSpaced(state, [&](bool spaced, int round) {
    FlowWindowState card;
    card.setTitle("Open the link");
    card.setSteps({FlowStep{1, letters(kLetters, static_cast<std::size_t>(round), spaced), "read", false}});
    card.setPrimaryLabel("Open");
    showCard(card, fonts);
  });
}
BENCHMARK(BM_FlowCardWordBesideSpacedText)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Makes `card` a flow card of `count` steps.
void fillCard(FlowWindowState& card, std::int64_t count) {
  std::vector<FlowStep> steps;
  for (std::int64_t ordinal = 1; ordinal <= count; ++ordinal) {
    steps.push_back(FlowStep{ordinal, "Step " + std::to_string(ordinal) + ": copy the figures into the summary",
                             ordinal % 2 == 0 ? "read" : "no_undo", false});
  }
  card.setTitle("Reconcile the quarterly report");
  card.setSteps(std::move(steps));
  card.setPrimaryLabel("Run");
}

// The milliseconds of `card` shown by a font library of its own, which has shaped no text of it;
// loading the fonts and dropping the library are not timed.
double freshCardMilliseconds(const FlowWindowState& card) {
  FontLibrary fonts;
  benchmark::DoNotOptimize(PangoTextMeasurer(fonts).measure("x", {}, std::nullopt, 0));
  return frameMilliseconds(1, [&] { showCard(card, fonts); });
}

void BM_FlowCardThousandSteps(benchmark::State& state) {
  FlowWindowState thousandSteps;
  fillCard(thousandSteps, 1000);
  FlowWindowState hundredSteps;
  fillCard(hundredSteps, 100);
  Figures thousand;
  Figures hundred;
  double thousandSeconds = 0;
  for (auto _ : state) {
    const bool thousandFirst = thousand.runs.size() % 2 == 0;
    for (bool thousandNow : {thousandFirst, !thousandFirst}) {
      (thousandNow ? thousand : hundred)
          .runs.push_back(freshCardMilliseconds(thousandNow ? thousandSteps : hundredSteps));
    }
    thousandSeconds += thousand.runs.back() / 1000;
    state.SetIterationTime(thousand.runs.back() / 1000);
  }
  state.counters["of_250ms_goal"] = thousandSeconds /
                                    static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) /
                                    kThousandStepsGoalSeconds;
  state.counters["ratio_1000_over_100"] = thousand.median() / hundred.median();
}
BENCHMARK(BM_FlowCardThousandSteps)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// Makes `card` a preview whose body is `bytes` bytes of numbered lines.
void showPreview(FlowWindowState& card, std::size_t bytes) {
  std::string body;
  for (int line = 1; body.size() < bytes; ++line) {
    body += "Line " + std::to_string(line) + " of the long draft with some words.\n";
  }
  body.resize(bytes);
  card.showFinalPaste(std::move(body), "Notes: weekly draft", {});
}

void BM_FinalPastePreview100KB(benchmark::State& state) {
  FlowWindowState large;
  showPreview(large, 100 * 1024);
  FlowWindowState small;
  showPreview(small, 10 * 1024);
  Figures largeRuns;
  Figures smallRuns;
  for (auto _ : state) {
    const bool largeFirst = largeRuns.runs.size() % 2 == 0;
    for (bool largeNow : {largeFirst, !largeFirst}) {
      (largeNow ? largeRuns : smallRuns).runs.push_back(freshCardMilliseconds(largeNow ? large : small));
    }
    state.SetIterationTime(largeRuns.runs.back() / 1000);
  }
  reportFigures(state, "100KB", largeRuns);
  reportFigures(state, "10KB", smallRuns);
  state.counters["ratio_100KB_over_10KB"] = largeRuns.median() / smallRuns.median();
}
BENCHMARK(BM_FinalPastePreview100KB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
