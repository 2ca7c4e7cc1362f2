// What one paste-destination snapshot costs on the simulated desktop: the 180-element walk of a
// chat window with a long thread, the transcript and header, and the window and control identities
// (which read every window of the application), side by side in every iteration with the
// conversation capture of the same window, the read a user's reply suggestion already pays for.
// The ratio is the price of binding a destination on top of reading the conversation.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/json.h"
#include "observation/conversation_capture.h"
#include "observation/paste_destination_snapshot.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"

namespace {

using namespace zorvat;

constexpr Pid kChat = 812;

// A chat window whose thread holds 400 messages (more than the walk visits), plus extra windows.
std::string chatScene(int extraWindows) {
  Json thread = {{"id", "thread"},
                 {"role", "AXList"},
                 {"frame", {300, 80, 680, 600}},
                 {"children",
                  {{{"repeat", 400},
                    {"role", "AXStaticText"},
                    {"value", "Message number %d of a long afternoon"},
                    {"frame", {310, 90, 300, 20}},
                    {"step", {0, 1}}}}}};
  Json windows = Json::array();
  windows.push_back(
      {{"id", "main"},
       {"number", 1},
       {"bounds", {0, 25, 1000, 800}},
       {"title", "Alice \u2014 Chat"},
       {"children",
        {{{"id", "header"}, {"role", "AXStaticText"}, {"value", "Alice Smith"}, {"frame", {300, 40, 200, 24}}},
         thread,
         {{"id", "compose"},
          {"role", "AXTextArea"},
          {"frame", {300, 700, 680, 60}},
          {"identifier", "composer"},
          {"settable", {"AXValue"}}}}}});
  for (int i = 0; i < extraWindows; ++i) {
    windows.push_back(
        {{"number", 100 + i}, {"bounds", {40 + i, 40, 400, 300}}, {"title", "Note " + std::to_string(i)}});
  }
  const Json scene = {{"scene", "zorvat-simulated-desktop/v1"},
                      {"permissions", {{"accessibility", true}}},
                      {"applications",
                       {{{"pid", kChat},
                         {"bundle_id", "com.example.chat"},
                         {"name", "Chat"},
                         {"focused_window", "main"},
                         {"focused", "compose"},
                         {"windows", windows}}}},
                      {"frontmost", kChat}};
  return scene.dump();
}

double secondsOf(const auto& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both reads in every iteration, taking turns at going first.
void BM_SnapshotVsConversationCapture(benchmark::State& state) {
  SimDesktop desktop;
  auto scene = decodeScene(chatScene(static_cast<int>(state.range(0))));
  if (!scene.ok()) {
    state.SkipWithError(scene.error().c_str());
    return;
  }
  buildScene(*scene, desktop.services);
  const PlatformPorts ports = desktop.ports();
  double snapshotSeconds = 0;
  double captureSeconds = 0;
  bool bound = true;
  std::int64_t turn = 0;
  for (auto _ : state) {
    AXContextReader::FinalPasteSnapshot snapshot;
    AXContextReader::ContextCapture capture;
    auto takeSnapshot = [&] {
      snapshot = AXContextReader::finalPasteSnapshotForApp(AXContextReader::ReaderPorts::of(ports), kChat,
                                                           "com.example.chat", 4000);
    };
    auto takeCapture = [&] {
      capture = AXContextReader::contextCaptureForApp(AXContextReader::ReaderPorts::of(ports), kChat, 4000);
    };
    double snap = 0;
    double cap = 0;
    if (turn++ % 2 == 0) {
      snap = secondsOf(takeSnapshot);
      cap = secondsOf(takeCapture);
    } else {
      cap = secondsOf(takeCapture);
      snap = secondsOf(takeSnapshot);
    }
    snapshotSeconds += snap;
    captureSeconds += cap;
    state.SetIterationTime(snap);
    bound = bound && snapshot.windowIdentity && snapshot.controlFingerprint && capture.visitedNodeCount == 180;
    benchmark::DoNotOptimize(snapshot);
    benchmark::DoNotOptimize(capture);
  }
  if (!bound) state.SkipWithError("the snapshot did not bind the window and control, or the walk was cut short");
  const double n = static_cast<double>(state.iterations());
  state.counters["snapshot_us"] = snapshotSeconds / n * 1e6;
  state.counters["capture_us"] = captureSeconds / n * 1e6;
  state.counters["ratio"] = captureSeconds > 0 ? snapshotSeconds / captureSeconds : 0;
  state.counters["windows"] = static_cast<double>(state.range(0) + 1);
}
BENCHMARK(BM_SnapshotVsConversationCapture)->Arg(0)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Words of several scripts, numbered so no stretch repeats another, to about `bytes`.
std::string numberedWords(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  for (std::size_t word = 0; text.size() < bytes; ++word) {
    text += "w" + std::to_string(word) + " \u4F60\u597D \u0E01\u0E33 \U0001F44D\U0001F3FD \u05E9\u05DC\u05D5\u05DD\n";
  }
  return text;
}

// One message of range(0) megabytes in the thread, beside the same window whose message is a
// line, in every iteration, taking turns at going first: the ratio is what the huge value costs
// the look (on the main thread, where a trigger takes it).
void BM_SnapshotWithAHugeMessage(benchmark::State& state) {
  const auto megabytes = static_cast<std::size_t>(state.range(0));
  SimDesktop plain;
  SimDesktop huge;
  for (SimDesktop* desktop : {&plain, &huge}) {
    auto scene = decodeScene(chatScene(0));
    if (!scene.ok()) {
      state.SkipWithError(scene.error().c_str());
      return;
    }
    buildScene(*scene, desktop->services);
  }
  // One of the thread's messages becomes the huge one.
  bool placed = false;
  huge.world().withModel([&](SimDesktopModel& model) {
    for (auto& [node, element] : model.application(kChat)->elements) {
      auto value = element.attributes.find("AXValue");
      if (value != element.attributes.end() && value->second.get<std::string>() != nullptr &&
          *value->second.get<std::string>() == "Message number 1 of a long afternoon") {
        value->second = AXValue(numberedWords(megabytes << 20));
        placed = true;
        return;
      }
    }
  });
  if (!placed) {
    state.SkipWithError("no message to make huge");
    return;
  }
  double plainSeconds = 0;
  double hugeSeconds = 0;
  std::int64_t turn = 0;
  for (auto _ : state) {
    AXContextReader::FinalPasteSnapshot plainSnapshot;
    AXContextReader::FinalPasteSnapshot hugeSnapshot;
    auto takePlain = [&] {
      plainSnapshot = AXContextReader::finalPasteSnapshotForApp(AXContextReader::ReaderPorts::of(plain.ports()), kChat,
                                                                "com.example.chat", 4000);
    };
    auto takeHuge = [&] {
      hugeSnapshot = AXContextReader::finalPasteSnapshotForApp(AXContextReader::ReaderPorts::of(huge.ports()), kChat,
                                                               "com.example.chat", 4000);
    };
    double p = 0;
    double h = 0;
    if (turn++ % 2 == 0) {
      p = secondsOf(takePlain);
      h = secondsOf(takeHuge);
    } else {
      h = secondsOf(takeHuge);
      p = secondsOf(takePlain);
    }
    plainSeconds += p;
    hugeSeconds += h;
    state.SetIterationTime(h);
    benchmark::DoNotOptimize(plainSnapshot);
    benchmark::DoNotOptimize(hugeSnapshot);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["huge_ms"] = hugeSeconds / n * 1e3;
  state.counters["plain_ms"] = plainSeconds / n * 1e3;
  state.counters["ratio"] = plainSeconds > 0 ? hugeSeconds / plainSeconds : 0;
  state.counters["megabytes"] = static_cast<double>(megabytes);
}
BENCHMARK(BM_SnapshotWithAHugeMessage)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
