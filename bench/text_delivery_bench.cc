// What delivering text costs on the simulated desktop, side by side with the plainest way to get
// the same text into the field:
//   - a pill paste (save the pasteboard, one transient item, Command-V, the application's paste),
//     without the 200 ms restore wait, beside the simulated user typing the text key by key;
//   - the guarded dictation insert (stop capture, the perform's checks, the write and its first
//     check), beside one unguarded accessibility value write of the same text.

#include <benchmark/benchmark.h>

#include <string>

#include "base/timestamp.h"
#include "delivery/dictation_insertion_coordinator.h"
#include "delivery/injector.h"
#include "platform/linux/posix_file_system.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"
#include "platform/sim/sim_text_editing.h"
#include "wire/overlay_event.h"

namespace {

using namespace zorvat;

// Must equal the pid written in the scene text below, since Desk looks the application up by it.
constexpr Pid kChat = 812;

// Drops each event, so the paste benchmark does not include the cost of writing events out.
class NullSink final : public EventSink {
 public:
  void emit(const OverlayEvent&) override {}
};

// The field starts empty with the caret at 0, the same state clearField restores. The id "compose"
// is what Desk searches for, so renaming it here alone would leave the benchmarks without their
// field.
constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "pasteboard": {"change_count": 3, "items": [[{"type": "public.utf8-plain-text", "text": "earlier clip"},
                                                {"type": "public.html", "text": "<b>earlier clip</b>"}]]},
  "applications": [{
    "pid": 812, "bundle_id": "com.example.chat", "name": "Chat", "focused_window": "main", "focused": "compose",
    "windows": [{"id": "main", "number": 4711, "bounds": [0, 25, 1440, 875], "children": [
      {"id": "compose", "role": "AXTextArea", "value": "", "selection": [0, 0],
       "settable": ["AXValue", "AXSelectedText"]}]}]
  }],
  "frontmost": 812
})";

// Each benchmark run builds its own desktop, so nothing left over from one text length or delivery
// method reaches another.
struct Desk {
  Desk() {
    Result<SimScene, std::string> scene = decodeScene(kScene);
    // A constructor has no result to return, so a scene that does not decode is reported by
    // throwing.
    if (!scene) throw std::runtime_error(scene.error());
    buildScene(*scene, desktop.services);
    // Nodes exist only once the scene is built, so the search comes after buildScene. It turns the
    // scene's id into the element handle that the benchmarks write to.
    desktop.world().withModel([&](SimDesktopModel& model) {
      for (const auto& [node, element] : model.application(kChat)->elements) {
        if (element.sceneId == "compose") compose = AXElement{kChat, node};
      }
    });
  }
  // Writes straight to the model, not through the accessibility port. Without it the text could
  // pile up: 1,000 deliveries of 1,000 characters would leave a million in the field, and later
  // iterations would measure a different job. The caret goes back to 0 along with the text, as an
  // old position would lie outside the empty value.
  void clearField() {
    desktop.world().withModel([&](SimDesktopModel& model) {
      SimElement& element = model.application(kChat)->elements.at(compose.node);
      element.attributes["AXValue"] = std::string();
      element.attributes["AXSelectedTextRange"] = AXTextRange{0, 0};
    });
  }
  SimDesktop desktop;
  AXElement compose;
};

// One-byte characters, so the requested length is the byte count as well as the character count.
std::string textOf(std::int64_t length) { return std::string(static_cast<std::size_t>(length), 'w'); }

void BM_PillPaste(benchmark::State& state) {
  Desk desk;
  NullSink sink;
  PosixFileSystem files;
  SimDesktop& d = desk.desktop;
  Injector injector(
      Injector::Ports{
          .accessibility = d.services.accessibility,
          .permissions = d.permissions,
          .secureInput = d.services.secureInput,
          .pasteboard = d.services.pasteboard,
          .keyEvents = d.services.keyEventsOut,
          .loop = d.loop,
          .clock = d.loop.clock(),
          .fileSystem = files,
      },
      sink);
  const std::string text = textOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(injector.paste(text, {}, std::nullopt));
    // Inside the timed part on purpose: paste alone does not show the application's share of the
    // work.
    d.loop.runUntilIdle();  // the application handles the keys and pastes
    state.PauseTiming();
    // Moves the simulated clock past the restore delay while timing is paused, so a pending
    // restore is done before the next paste saves the pasteboard again.
    d.loop.advance(Injector::kTextRestoreDelayMillis);
    desk.clearField();
    state.ResumeTiming();
  }
  // One item is one whole text, not one character, so the rates can be compared directly with
  // those of the other benchmarks here.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PillPaste)->Arg(64)->Arg(1000);

void BM_UserTypesKeyByKey(benchmark::State& state) {
  Desk desk;
  SimDesktop& d = desk.desktop;
  const std::string text = textOf(state.range(0));
  for (auto _ : state) {
    // One call per character: the 1,000 character case makes 1,000 separate edits where the paste
    // makes one.
    for (char c : text) benchmark::DoNotOptimize(simTypeText(d.world(), kChat, desk.compose.node, std::string(1, c)));
    state.PauseTiming();
    desk.clearField();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UserTypesKeyByKey)->Arg(64)->Arg(1000);

void BM_DictationPerform(benchmark::State& state) {
  Desk desk;
  SimDesktop& d = desk.desktop;
  const PlatformPorts ports = d.ports();
  DictationInsertionCoordinator coordinator({.accessibility = ports.accessibility,
                                             .permissions = ports.permissions,
                                             .secureInput = ports.secureInput,
                                             .workspaceApps = ports.workspaceApps,
                                             .clock = ports.clock,
                                             .loop = ports.loop});
  const std::string text = textOf(state.range(0));
  // Read once from the simulated clock. Each command carries times 1 s before and 60 s after this
  // moment, so it is neither from the future nor expired at the "now" handed to perform.
  const std::int64_t now = d.loop.clock().wallMillis();
  std::int64_t id = 0;
  std::int64_t inserted = 0;
  for (auto _ : state) {
    // A fresh id for each round (R1, R2, ...), shared by the capture and the perform that must
    // follow it, ties the command to the target just captured.
    const std::string requestId = "R" + std::to_string(++id);
    coordinator.captureStopTarget(requestId);
    coordinator.perform(
        PerformDictationInsertCommand{"zorvat-dictation-insert/v1", requestId, text, "",
                                      static_cast<std::int64_t>(text.size()), formatTimestamp(now - 1000), now + 60'000,
                                      formatTimestamp(now + 60'000)},
        now,
        [&](DictationInsertResult result) { inserted += result.outcome == DictationInsertOutcome::inserted ? 1 : 0; });
    // The loop is not run between perform and this point, so the benchmark itself never waits for
    // a later check.
    state.PauseTiming();
    desk.clearField();
    state.ResumeTiming();
  }
  // A single miss fails the whole run: 999 confirmed inserts in 1,000 iterations is an error,
  // because the mean would then mix in deliveries that did less or other work.
  if (inserted != state.iterations()) state.SkipWithError("an insert was not confirmed by the first check");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DictationPerform)->Arg(64)->Arg(1000);

void BM_UnguardedValueWrite(benchmark::State& state) {
  Desk desk;
  SimDesktop& d = desk.desktop;
  // Built once before the loop, so making the text is not part of the measured write.
  const AXValue value(textOf(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.services.accessibility.setAttributeValue(desk.compose, "AXValue", value));
    state.PauseTiming();
    desk.clearField();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
// The same two lengths as the other three benchmarks, so each guarded insert has an unguarded
// write to stand beside.
BENCHMARK(BM_UnguardedValueWrite)->Arg(64)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
