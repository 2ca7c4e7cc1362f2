// How long showing a final-paste preview holds the main loop: the flow card on the simulated
// desktop, laid out by Pango on the pinned fonts (a font library of its own for each showing, loaded
// before the clock starts, so no text of it was shaped before), its preview shown as the host's
// command shows it and the loop run until idle. The hold is the longest single task of the loop
// (the command's own and each one it posted), what a host line or a click arriving meanwhile waits.
//
// BM_PreviewHold: a body of 131,072 characters (the most a card draws) beside one of 1,000, in
// rounds taking turns; counters: the longest hold of each (min / median / max ms), their ratio,
// and the large one's median over its 100 ms goal (`of_100ms_goal`, at most 1). Numbered lines
// ("Line N of the long draft with some words.") as a long draft holds them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/digest.h"
#include "base/timestamp.h"
#include "delivery/injector.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "harness/side_by_side.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"
#include "support/injector_ports.h"
#include "ui/pango_text_measurer.h"
#include "windows/flow_window_panel.h"

namespace {

using namespace zorvat;
using zorvat::benchsupport::Figures;
using zorvat::benchsupport::reportFigures;

constexpr std::size_t kLargeBody = 131'072;
constexpr std::size_t kSmallBody = 1'000;
constexpr double kGoalMillis = 100;
constexpr int kRounds = 5;

constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "screens": [{"frame": [0, 0, 1440, 900], "visible_frame": [0, 0, 1440, 875], "backing_scale": 2.0}],
  "applications": [
    {"pid": 812, "bundle_id": "com.example.Chat", "name": "Chat", "focused_window": "main", "focused": "compose",
     "windows": [{"id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "Alice \u2014 Chat",
       "children": [{"id": "compose", "role": "AXTextArea", "frame": [300, 700, 680, 60], "value": "",
                     "selection": [0, 0], "settable": ["AXValue"], "on_value_write": "apply"}]}]}],
  "frontmost": 812
})";

class NoEvents final : public EventSink {
 public:
  void emit(const OverlayEvent&) override {}
};

// The loop the card's controller and its view post to: each task it runs is timed.
class TimedLoop final : public MainLoop {
 public:
  explicit TimedLoop(MainLoop& inner) : inner_(inner) {}
  void post(Task task) override { inner_.post(timed(std::move(task))); }
  TimerId after(std::int64_t delayMillis, Task task) override {
    return inner_.after(delayMillis, timed(std::move(task)));
  }
  TimerId every(std::int64_t intervalMillis, Task task) override {
    return inner_.every(intervalMillis, timed(std::move(task)));
  }
  void cancel(TimerId id) override { inner_.cancel(id); }
  int run() override { return inner_.run(); }
  void terminate(int status) override { inner_.terminate(status); }
  const Clock& clock() const override { return inner_.clock(); }

  // Runs `task` as one turn of the loop, timed.
  void runTimed(const Task& task) { timed(task)(); }
  double longestMillis = 0;

 private:
  Task timed(Task task) {
    return [this, task = std::move(task)] {
      const auto start = std::chrono::steady_clock::now();
      task();
      longestMillis = std::max(
          longestMillis, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
  }
  MainLoop& inner_;
};

std::string body(std::size_t characters) {
  std::string text;
  for (int line = 1; text.size() < characters; ++line) {
    text += "Line " + std::to_string(line) + " of the long draft with some words.\n";
  }
  text.resize(characters);
  return text;
}

// The longest hold of the loop while a preview of `text` is shown on a fresh desktop.
double longestHoldMillis(const std::string& text) {
  SimDesktop desktop;
  Result<SimScene, std::string> scene = decodeScene(kScene);
  if (!scene.ok()) {
    std::fprintf(stderr, "%s\n", scene.error().c_str());
    std::exit(1);
  }
  buildScene(*scene, desktop.services);
  desktop.loop.runUntilIdle();
  TimedLoop loop(desktop.loop);
  FontLibrary fonts;
  PangoTextMeasurer measurer(fonts);
  benchmark::DoNotOptimize(measurer.measure("x", {}, std::nullopt, 0));
  NoEvents events;
  TypingPanels typing;
  const PlatformPorts ports = desktop.ports();
  Injector injector{testsupport::injectorPorts(ports, desktop.loop, posixFileSystem()), events};
  FlowWindowPanel flow(
      PanelServices{
          .loop = loop,
          .panelHost = desktop.services.panels,
          .screens = desktop.services.screens,
          .displayPreferences = desktop.services.displayPreferences,
          .measurer = measurer,
          .fonts = fonts,
          .typing = typing,
      },
      FlowWindowPanel::Ports::of(ports), injector, posixFileSystem(), {}, events);

  ShowFinalPastePreviewCommand command;
  FinalPasteBinding& binding = command.binding;
  binding.protocolVersion = "zorvat-final-paste/v1";
  binding.requestId = "fp-1";
  binding.intentId = "intent-1";
  binding.actionPlanId = "plan-1";
  binding.artifactId = "artifact-1";
  binding.planFingerprint = std::string(64, 'a');
  binding.bodySha256 = sha256Hex(text);
  binding.bodyUtf8Bytes = static_cast<std::int64_t>(text.size());
  binding.destination = MacFinalPasteDestinationAdapter::captureDestination(
                            AXContextReader::ReaderPorts::of(ports), 812, "com.example.Chat", std::string("Chat"))
                            .destination.value_or(FinalPasteMacDestination{});
  const std::int64_t now = ports.clock.wallMillis();
  command.anchor = {600, 300};
  command.bodyText = text;
  command.preparedAt = now - 1000;
  command.preparedAtText = formatTimestamp(command.preparedAt);
  command.expiresAt = now + 60'000;
  command.expiresAtText = formatTimestamp(command.expiresAt);

  loop.runTimed([&] { flow.showFinalPastePreview(command); });
  desktop.loop.runUntilIdle();
  if (flow.state().finalPasteBody() != text) {
    std::fprintf(stderr, "the preview was not shown\n");
    std::exit(1);
  }
  return loop.longestMillis;
}

void BM_PreviewHold(benchmark::State& state) {
  const std::string large = body(kLargeBody);
  const std::string small = body(kSmallBody);
  Figures largeRuns;
  Figures smallRuns;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const bool largeFirst = round % 2 == 0;
      for (bool largeNow : {largeFirst, !largeFirst}) {
        (largeNow ? largeRuns : smallRuns).runs.push_back(longestHoldMillis(largeNow ? large : small));
      }
    }
    state.SetIterationTime(largeRuns.median() / 1000);
  }
  reportFigures(state, "131072_chars", largeRuns);
  reportFigures(state, "1000_chars", smallRuns);
  state.counters["ratio"] = largeRuns.median() / smallRuns.median();
  state.counters["of_100ms_goal"] = largeRuns.median() / kGoalMillis;
}
BENCHMARK(BM_PreviewHold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
