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
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "ui/pango_text_measurer.h"
#include "windows/progress_hud_panel.h"

// Counts allocations so the benchmark can show the tick makes none.
namespace {
std::atomic<std::int64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// The replacement pair is matched; GCC cannot see that through the inlined callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace zorvat;

constexpr double kTickSeconds = ProgressHudPanel::hitTestIntervalMillis / 1000.0;

class NoEvents final : public EventSink {
 public:
  void emit(const OverlayEvent&) override {}
};

// Counts the writes of the click-through flag the simulated panel sees.
class CountingPanelHost final : public PanelHostPort {
 public:
  explicit CountingPanelHost(PanelHostPort& inner) : inner_(inner) {}
  std::int64_t writes = 0;

  std::unique_ptr<Panel> createPanel(const std::string& name, Rect contentRect, PanelStyle style) override {
    return std::make_unique<CountingPanel>(inner_.createPanel(name, contentRect, style), writes);
  }
  MonitorId addLocalKeyDownMonitor(KeyDownMonitor monitor) override { return inner_.addLocalKeyDownMonitor(monitor); }
  MonitorId addGlobalLeftMouseDownMonitor(MouseDownMonitor monitor) override {
    return inner_.addGlobalLeftMouseDownMonitor(monitor);
  }
  void removeMonitor(MonitorId monitor) override { inner_.removeMonitor(monitor); }

 private:
  class CountingPanel final : public Panel {
   public:
    CountingPanel(std::unique_ptr<Panel> inner, std::int64_t& writes) : inner_(std::move(inner)), writes_(writes) {}
    Rect frame() override { return inner_->frame(); }
    void setFrame(Rect frame, std::optional<PanelAnimation> animation) override { inner_->setFrame(frame, animation); }
    int level() override { return inner_->level(); }
    void orderFrontRegardless() override { inner_->orderFrontRegardless(); }
    void orderOut() override { inner_->orderOut(); }
    bool isVisible() override { return inner_->isVisible(); }
    void makeKey() override { inner_->makeKey(); }
    void resignKey() override { inner_->resignKey(); }
    bool isKey() override { return inner_->isKey(); }
    void setIgnoresMouse(bool ignores) override {
      ++writes_;
      inner_->setIgnoresMouse(ignores);
    }
    bool ignoresMouse() override { return inner_->ignoresMouse(); }
    void setContent(PanelContent* content) override { inner_->setContent(content); }
    void setNeedsDisplay() override { inner_->setNeedsDisplay(); }

   private:
    std::unique_ptr<Panel> inner_;
    std::int64_t& writes_;
  };

  PanelHostPort& inner_;
};

// Shows the panel with four stages, the pointer resting where `over` says, and ticks.
void tickWithPointer(benchmark::State& state, bool over) {
  SimDesktop desktop;
  desktop.world().setScreens({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}});
  desktop.world().setPointer({200, 200});
  CountingPanelHost host(desktop.services.panels);
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  NoEvents events;
  ProgressHudPanel hud({host, desktop.services.screens, desktop.loop, desktop.services.displayPreferences, measurer,
                        fonts},
                       events);
  hud.update("r1", {{"read", "Read the thread", "succeeded", 1},
                    {"draft", "Draft the agenda", "running", 0.42},
                    {"attach", "Attach the notes", "queued", std::nullopt},
                    {"paste", "Paste into the thread", "queued", std::nullopt}});
  desktop.loop.runUntilIdle();
  if (over) desktop.world().setPointer({1400, 850});  // inside the panel's top-right corner
  // The first tick lets the mouse in (over the panel); the hover it brings settles before timing.
  desktop.loop.advance(ProgressHudPanel::hitTestIntervalMillis);
  desktop.loop.runUntilIdle();

  const std::int64_t allocationsBefore = allocations.load();
  const std::int64_t writesBefore = host.writes;
  const int rendersBefore = hud.content()->renderCount();
  const int buildsBefore = hud.content()->buildCount();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    desktop.loop.advance(ProgressHudPanel::hitTestIntervalMillis);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double ticks = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["allocs_per_op"] = static_cast<double>(allocations.load() - allocationsBefore) / ticks;
  state.counters["renders_per_op"] = (hud.content()->renderCount() - rendersBefore) / ticks;
  state.counters["builds_per_op"] = (hud.content()->buildCount() - buildsBefore) / ticks;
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
