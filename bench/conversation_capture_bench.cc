// What one conversation capture costs on the simulated desktop: the walk of a chat window whose
// thread is longer than the budget (180 elements visited), the transcript and the header. Every
// iteration also captures the same window from an application that refuses the batched read, so
// the walk falls back to reading attribute by attribute, the way a reader without the batch would
// read; "single_reads_over_batched" is the ratio of the two, and the exchange counters say how
// many calls each way made to the application.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json.h"
#include "observation/ax_attribute_reading.h"
#include "observation/conversation_capture.h"
#include "platform/port_wrappers.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"

namespace {

using namespace zorvat;

constexpr Pid kChat = 812;
constexpr std::int64_t kMaxChars = 4000;

std::string budgetScene(bool refuseBatch) {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "tools" / "scenes" / "chat_node_budget.json";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  JsonReadResult scene = readJson(text.str());
  if (!scene.ok()) return {};
  if (refuseBatch) (*scene)["applications"][0]["faults"] = {{"batch", {{"error", -25204}}}};
  return scene->dump();
}

bool build(SimDesktop& desktop, const std::string& text) {
  Result<SimScene, std::string> scene = decodeScene(text);
  if (!scene.ok()) return false;
  buildScene(*scene, desktop.services);
  return true;
}

// Counts the calls a capture makes to the application, passing each through.
class CountingAccessibility final : public AccessibilityPortWrapper {
 public:
  using AccessibilityPortWrapper::AccessibilityPortWrapper;
  std::int64_t calls = 0;
  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    ++calls;
    return AccessibilityPortWrapper::copyAttributeValue(element, attribute);
  }
  Result<std::vector<AXValue>, AXError> copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes) override {
    ++calls;
    return AccessibilityPortWrapper::copyMultipleAttributeValues(element, attributes);
  }
};

double secondsOf(SimDesktop& desktop, std::int64_t& visited) {
  const auto start = std::chrono::steady_clock::now();
  const AXContextReader::ContextCapture capture =
      AXContextReader::contextCaptureForApp(AXContextReader::ReaderPorts::of(desktop.ports()), kChat, kMaxChars);
  const auto end = std::chrono::steady_clock::now();
  visited = capture.visitedNodeCount;
  benchmark::DoNotOptimize(capture);
  return std::chrono::duration<double>(end - start).count();
}

// The calls the walk of the focused window makes to the application.
std::int64_t walkExchanges(SimDesktop& desktop) {
  CountingAccessibility counting(desktop.services.accessibility);
  const AXElement application = counting.applicationElement(kChat);
  const std::optional<AXElement> focused =
      AXContextReader::elementAttribute(counting, application, "AXFocusedUIElement");
  const AXContextReader::FocusedWindow window = AXContextReader::lookUpFocusedWindow(counting, application, focused);
  counting.calls = 0;
  std::vector<AXContextReader::TextNode> nodes;
  AXContextReader::WalkCounts walk;
  AXContextReader::collectNodes(counting, window.root, nodes, walk, false);
  return counting.calls;
}

void BM_ConversationCapture180Elements(benchmark::State& state) {
  SimDesktop batched;
  SimDesktop singleReads;
  if (!build(batched, budgetScene(false)) || !build(singleReads, budgetScene(true))) {
    state.SkipWithError("the budget scene does not load");
    return;
  }
  double batchedSeconds = 0;
  double singleSeconds = 0;
  for (auto _ : state) {
    std::int64_t visitedBatched = 0;
    std::int64_t visitedSingle = 0;
    const double batchedTime = secondsOf(batched, visitedBatched);
    singleSeconds += secondsOf(singleReads, visitedSingle);
    batchedSeconds += batchedTime;
    if (visitedBatched != AXContextReader::kNodeBudget || visitedSingle != AXContextReader::kNodeBudget) {
      state.SkipWithError("the walk did not spend its budget");
      return;
    }
    state.SetIterationTime(batchedTime);
  }
  state.counters["single_reads_over_batched"] = batchedSeconds > 0 ? singleSeconds / batchedSeconds : 0;
  state.counters["single_reads_us_per_capture"] =
      benchmark::Counter(singleSeconds * 1e6 / static_cast<double>(state.iterations()));
  state.counters["batched_walk_exchanges"] = static_cast<double>(walkExchanges(batched));
  state.counters["single_reads_walk_exchanges"] = static_cast<double>(walkExchanges(singleReads));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConversationCapture180Elements)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
