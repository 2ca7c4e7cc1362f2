// The interactive half of the view toolkit: a hit test on a laid-out tree of about 200 views (the
// 80 ms hit-test tick and every pointer move pay it), which must allocate nothing once its path
// has grown; and the work one state change costs a panel: the tree built again from the state and
// laid out, on the turn of the main loop after the change.
//
// Counters: allocs_per_op (operator new calls in the timed loop per iteration, 0 for the hit test)
// and each case's share of a 60 Hz frame (1.0 = all of it). No outside tool hit-tests or rebuilds
// these views, so the frame is the yardstick.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "harness/allocation_count.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/test_display_preferences.h"
#include "ui/button.h"
#include "ui/hit_test.h"
#include "ui/layout.h"
#include "ui/observable.h"
#include "ui/pango_text_measurer.h"
#include "ui/view_panel.h"

namespace {

using namespace zorvat;

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kRows = 33;  // six views a row (stack, text, spacer, and the button's three): 199 in all

class ListState final : public Observable {
 public:
  int selected() const { return selected_; }
  void select(int row) {
    selected_ = row;
    notifyChanged();
  }

 private:
  int selected_ = 0;
};

View list(const ListState& state) {
  std::vector<View> rows;
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(HStack(Alignment::center(), 6,
                          {
                              Text("Row " + std::to_string(i) + (state.selected() == i ? " (selected)" : "")),
                              Spacer(),
                              Button("Open", [] {}),
                          })
                       .id("row" + std::to_string(i)));
  }
  return VStack(Alignment::leading(), 2, std::move(rows));
}

template <class Body>
void measure(benchmark::State& state, Body body) {
  const std::int64_t before = bench::allocationCount().load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["allocs_per_op"] = static_cast<double>(bench::allocationCount().load() - before) / iterations;
  state.counters["of_60hz_frame"] = seconds / iterations / kFrameSeconds;
}

void BM_HitTest200Views(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  ListState model;
  const View tree = list(model);
  const PlacedView placed = layoutView(tree, {320, std::nullopt}, measurer);
  HitPath path;
  hitTest(placed, {300, placed.frame.height - 1}, path);  // grows the path once
  double y = 0;
  measure(state, [&] {
    y = y + 7 >= placed.frame.height ? 0 : y + 7;  // rows, buttons and the gaps between them
    benchmark::DoNotOptimize(hitTest(placed, {300, y}, path));
  });
}
BENCHMARK(BM_HitTest200Views);

void BM_RebuildAndLayoutAfterOneStateChange(benchmark::State& state) {
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  ManualMainLoop loop;
  testsupport::TestDisplayPreferences display(Appearance::dark);
  ListState model;
  ViewPanel panel([&](Appearance) { return list(model); }, loop, measurer, fonts, display);
  panel.follow(model);
  panel.setSize({320, 600});
  int row = 0;
  measure(state, [&] {
    row = (row + 1) % kRows;
    model.select(row);
    loop.runUntilIdle();
  });
}
BENCHMARK(BM_RebuildAndLayoutAfterOneStateChange);

}  // namespace

BENCHMARK_MAIN();
