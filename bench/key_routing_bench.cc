// What one key event costs the helper: routing through the hotkey-capture check, the suppression
// window, Escape and the three armed double-tap recognisers, side by side with what writing one
// event line to the host costs (building the object and serialising it), the work every routed
// decision leads to.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "platform/event_tap_port.h"
#include "platform/executable_folder.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "shell/event_tap.h"
#include "shell/host_command_handler.h"
#include "shell/host_event_sink.h"
#include "shell/overlay_process.h"
#include "wire/overlay_command.h"
#include "wire/overlay_event.h"

namespace {

using namespace zorvat;

// Drops every event: the routing bench measures the router, not the writer.
class NullSink final : public EventSink {
 public:
  void emit(const OverlayEvent&) override {}
};

// A typing stream with modifier taps mixed in: each event reaches all three recognisers and none
// completes a double tap (every hotkey tap is followed by an ordinary key, which resets them).
struct KeyStroke {
  std::uint32_t type;
  std::int64_t keyCode;
  std::uint64_t flags;
};
constexpr std::array<KeyStroke, 8> kStream = {{
    {EventType::kFlagsChanged, KeyCode::kRightCommand, EventFlag::kCommand},
    {EventType::kFlagsChanged, KeyCode::kRightCommand, 0},
    {EventType::kKeyDown, KeyCode::kA, 0},
    {EventType::kKeyUp, KeyCode::kA, 0},
    {EventType::kFlagsChanged, KeyCode::kRightOption, EventFlag::kAlternate},
    {EventType::kFlagsChanged, KeyCode::kRightOption, 0},
    {EventType::kKeyDown, KeyCode::kSpace, 0},
    {EventType::kKeyUp, KeyCode::kSpace, 0},
}};

void BM_RouteKeyEvent(benchmark::State& state) {
  SimDesktop desktop;
  NullSink sink;
  OverlayProcess process(desktop.ports(), {posixFileSystem(), {}, executableFolder()}, {}, sink);
  OverlayCommand::Config config;
  config.enabled = true;
  config.actionEnabled = true;
  config.actionHotkey = "key:mac-96";
  config.voiceInputEnabled = true;
  dispatchHostCommand(process, OverlayCommand{config});
  EventTapService& tap = process.eventTap();
  std::size_t i = 0;
  for (auto _ : state) {
    const KeyStroke& stroke = kStream[i++ % kStream.size()];
    tap.route(stroke.type, stroke.keyCode, stroke.flags);
  }
  if (tap.voiceHotKey().isSessionActive()) state.SkipWithError("a recogniser fired; the stream must not trigger");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteKeyEvent);

void BM_WriteEventLine(benchmark::State& state) {
  SimDesktop desktop;
  std::size_t bytes = 0;
  HostEventSink sink(
      desktop.loop.clock(), [&bytes](std::string line) { bytes += line.size() + 1; }, nullptr);
  const OverlayEvent event =
      OverlayEvent::DictationTrigger{"6F1C2A9E-4B7D-4C1E-9A3B-2D5E8F7A1C0B", "start", "communication"};
  for (auto _ : state) sink.emit(event);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteEventLine);

}  // namespace

BENCHMARK_MAIN();
