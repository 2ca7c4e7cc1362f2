// The progress heads-up panel's hit test: while the panel shows, a tick every 80 ms reads the
// pointer and the panel's frame and writes the click-through flag only when it must change. The
// tick must allocate nothing and draw nothing; it runs here on the simulated desktop's panels,
// through the manual main loop's timer, with the pointer resting away from the panel and over it.
//
// Counters: allocs_per_op (operator new calls per tick, 0), renders_per_op and builds_per_op (the
// view drawn or built again per tick, 0), flag_writes_per_op (0 with a resting pointer), and the
// tick's share of its own 80 ms period (1.0 = all of it). No outside tool runs this tick, so its
// period is the yardstick.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "harness/allocation_count.h"
#include "platform/sim/sim_desktop.h"
#include "support/ignores_mouse_counter.h"
#include "ui/pango_text_measurer.h"
#include "windows/progress_hud_panel.h"

namespace {

using namespace zorvat;

constexpr double kTickSeconds = ProgressHudPanel::kHitTestIntervalMillis / 1000.0;

class NoEvents final : public EventSink {
 public:
  void emit(const OverlayEvent&) override {}
};

// Shows the panel with four stages, the pointer resting where `over` says, and ticks.
void tickWithPointer(benchmark::State& state, bool over) {
  SimDesktop desktop;
  desktop.world().setScreens({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}});
  desktop.world().setPointer({200, 200});
  testsupport::IgnoresMouseCounter host(desktop.services.panels);
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  NoEvents events;
  TypingPanels typing;
  ProgressHudPanel hud(
      {desktop.loop, host, desktop.services.screens, desktop.services.displayPreferences, measurer, fonts, typing},
      events);
  hud.update("r1", {{"read", "Read the thread", "succeeded", 1},
                    {"draft", "Draft the agenda", "running", 0.42},
                    {"attach", "Attach the notes", "queued", std::nullopt},
                    {"paste", "Paste into the thread", "queued", std::nullopt}});
  desktop.loop.runUntilIdle();
  if (over) desktop.world().setPointer({1400, 850});  // inside the panel's top-right corner
  // The first tick lets the mouse in (over the panel); the hover it brings settles before timing.
  desktop.loop.advance(ProgressHudPanel::kHitTestIntervalMillis);
  desktop.loop.runUntilIdle();

  const std::int64_t allocationsBefore = bench::allocationCount().load();
  const std::int64_t writesBefore = host.writes;
  const int rendersBefore = hud.viewPanel()->renderCount();
  const int buildsBefore = hud.viewPanel()->buildCount();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    desktop.loop.advance(ProgressHudPanel::kHitTestIntervalMillis);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double ticks = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["allocs_per_op"] = static_cast<double>(bench::allocationCount().load() - allocationsBefore) / ticks;
  state.counters["renders_per_op"] = (hud.viewPanel()->renderCount() - rendersBefore) / ticks;
  state.counters["builds_per_op"] = (hud.viewPanel()->buildCount() - buildsBefore) / ticks;
  state.counters["flag_writes_per_op"] = static_cast<double>(host.writes - writesBefore) / ticks;
  state.counters["of_80ms_tick"] = seconds / ticks / kTickSeconds;
  if (!hud.isVisible()) state.SkipWithError("the panel hid before the last tick");
}

void BM_HudTickPointerAway(benchmark::State& state) { tickWithPointer(state, false); }
// A thousand ticks are 80 s of virtual time, inside the watchdog's 90 s.
constexpr benchmark::IterationCount kTicks = 1000;

BENCHMARK(BM_HudTickPointerAway)->Iterations(kTicks);

void BM_HudTickPointerOverThePanel(benchmark::State& state) { tickWithPointer(state, true); }
BENCHMARK(BM_HudTickPointerOverThePanel)->Iterations(kTicks);

}  // namespace

BENCHMARK_MAIN();
