// One step of the dictation panel's finalizing sweep, as the 12 Hz timer runs it on the main loop:
// the timer fires, the phase moves on, the panel is told to draw again. The goal is no allocation
// and under 5 µs, with no layout and no drawing (nothing asks for a picture here).
//
// Counters: allocs_per_op (operator new calls per step, goal 0), of_5us_goal (the step's time as a
// share of 5 µs, goal below 1), of_tick_interval (its share of the 83 ms between steps), and
// layouts and renders (the panel's row built and laid out, and drawn, during the run: both 0). No
// outside tool sweeps these bars, so the goal and the interval are the yardsticks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "harness/allocation_count.h"
#include "overlay/dictation_panel.h"
#include "platform/sim/sim_desktop.h"
#include "ui/pango_text_measurer.h"

namespace {

using namespace zorvat;

constexpr double kGoalSeconds = 5e-6;
constexpr double kIntervalSeconds = DictationWaveformView::kSweepIntervalMillis / 1000.0;

void BM_FinalizingSweepTick(benchmark::State& state) {
  SimDesktop desktop;
  desktop.world().setScreens({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}});
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  TypingPanels typing;
  DictationPanel panel({desktop.loop, desktop.services.panels, desktop.services.screens,
                        desktop.services.displayPreferences, measurer, fonts, typing});
  panel.showSignal(154, "Polishing", DictationPanelColor::label, true);
  panel.viewPanel()->accessibilityNodes();  // laid out once, as the platform would before showing it
  desktop.loop.advance(DictationWaveformView::kSweepIntervalMillis);  // the timer's first step, outside the count
  const int layouts = panel.viewPanel()->buildCount();
  const int renders = panel.viewPanel()->renderCount();

  const std::int64_t before = bench::allocationCount().load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    desktop.loop.advance(DictationWaveformView::kSweepIntervalMillis);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["allocs_per_op"] = static_cast<double>(bench::allocationCount().load() - before) / iterations;
  state.counters["of_5us_goal"] = seconds / iterations / kGoalSeconds;
  state.counters["of_tick_interval"] = seconds / iterations / kIntervalSeconds;
  state.counters["layouts"] = panel.viewPanel()->buildCount() - layouts;
  state.counters["renders"] = panel.viewPanel()->renderCount() - renders;
  // The timer still runs: one more step moves the sweep on.
  const int phase = panel.waveform().phase();
  desktop.loop.advance(DictationWaveformView::kSweepIntervalMillis);
  if (panel.waveform().phase() == phase) state.SkipWithError("the sweep does not move");
}
BENCHMARK(BM_FinalizingSweepTick);

}  // namespace

BENCHMARK_MAIN();
