// What one semantic capture of the active window costs on the simulated desktop (no latency): a
// window with more elements than the 480 a capture visits (labelled texts, buttons, text fields,
// groups), 96 kept. "budget_fraction" is the capture's real time over its 250 ms budget. Every iteration also
// walks the same tree the plain way (the same attributes, whole values, no messaging time-outs, no
// deadline tests, no identities), as a reader without the budget would; "capture_over_plain_walk"
// is the ratio of the two, and the call counters say how many calls each way made.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "observation/active_window_semantic_capture.h"
#include "platform/port_wrappers.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"

namespace {

using namespace zorvat;

// The scene text spells out 700 and "com.example.editor" again as literals, so the pid and bundle
// constants here must change together with it.
constexpr Pid kEditor = 700;
constexpr const char* kBundle = "com.example.editor";

// The window, 4 groups and 119 children in each: 481 elements, so the capture visits its 480.
std::string sceneText() {
  // One window, 4 groups and 4 * 119 children make 1 + 4 + 476 = 481 elements. That is a single
  // element above the visit limit, so one child fewer would leave nothing for the capture to cut
  // off.
  std::string groups;
  const char* roles[] = {"AXStaticText", "AXButton", "AXTextField", "AXCheckBox"};
  for (int g = 0; g < 4; ++g) {
    // The comma goes before each group but the first, which keeps the joined text a valid JSON
    // array.
    if (g > 0) groups += ",";
    // The raw string is broken off to splice in the role, so the 119 children of one group share a
    // role and each group has a different one.
    groups += R"({"role": "AXGroup", "frame": [100, 100, 800, 600], "children": [{"repeat": 119, "role": ")" +
              std::string(roles[g]) + R"(", "title": "Item %d", "value": "Some words of item %d",
              "frame": [120, 120, 200, 20], "step": [0, 4]}]})";
  }
  return R"({"scene": "zorvat-simulated-desktop/v1", "permissions": {"accessibility": true},
    "applications": [{"pid": 700, "bundle_id": "com.example.editor", "name": "Editor", "clamps_text_ranges": true,
      "focused_window": "main",
      "windows": [{"id": "main", "number": 1, "bounds": [100, 100, 800, 600], "title": "Report",
        "children": [)" +
         groups + R"(]}]}],
    "frontmost": 700})";
}

// The capture and the plain walk both go through one instance, so the cost of counting falls on
// both. Each override counts before it forwards, so a call that returns an error is counted too.
class CountingAccessibility final : public AccessibilityPortWrapper {
 public:
  using AccessibilityPortWrapper::AccessibilityPortWrapper;
  // Running total since the last reset. The benchmark zeroes it before each of the two walks, so a
  // reading covers one walk.
  std::int64_t calls = 0;
  Result<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    ++calls;
    return AccessibilityPortWrapper::copyAttributeValue(element, attribute);
  }
  Result<std::int64_t, AXError> attributeValueCount(const AXElement& element, std::string_view attribute) override {
    ++calls;
    return AccessibilityPortWrapper::attributeValueCount(element, attribute);
  }
  Result<std::vector<AXValue>, AXError> copyAttributeValues(const AXElement& element, std::string_view attribute,
                                                            std::int64_t index, std::int64_t maxValues) override {
    ++calls;
    return AccessibilityPortWrapper::copyAttributeValues(element, attribute, index, maxValues);
  }
  Result<AXValue, AXError> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                           const AXValue& parameter) override {
    ++calls;
    return AccessibilityPortWrapper::copyParameterizedAttributeValue(element, attribute, parameter);
  }
  Result<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
    ++calls;
    return AccessibilityPortWrapper::isAttributeSettable(element, attribute);
  }
  AXError setMessagingTimeout(const AXElement& element, float seconds) override {
    ++calls;
    return AccessibilityPortWrapper::setMessagingTimeout(element, seconds);
  }
};

// The plain walk: every attribute the capture reads, whole, with no budget.
void plainWalk(AccessibilityPort& ax, const AXElement& element, std::int64_t& visited) {
  // Depth first, with the element counted before any read, so it counts even when its reads fail.
  // Each element costs 14 attribute reads, one settable test and one children read: 16 calls, or
  // 7,680 for 480 elements. No record of visited elements is kept, so the recursion relies on the
  // scene being a finite tree.
  ++visited;
  for (const char* attribute :
       {"AXHidden", "AXRole", "AXSubrole", "AXProtectedContent", "AXFocused", "AXSelected", "AXPosition", "AXSize",
        "AXTitle", "AXDescription", "AXHelp", "AXValue", "AXEnabled", "AXIdentifier"}) {
    benchmark::DoNotOptimize(ax.copyAttributeValue(element, attribute));
  }
  benchmark::DoNotOptimize(ax.isAttributeSettable(element, "AXValue"));
  Result<AXValue, AXError> children = ax.copyAttributeValue(element, "AXChildren");
  // An element whose children cannot be read is treated as a leaf; the walk goes on with its
  // siblings.
  if (!children) return;
  if (const AXValue::List* list = children->get<AXValue::List>()) {
    for (const AXValue& child : *list) {
      if (const AXElement* next = child.get<AXElement>()) plainWalk(ax, *next, visited);
    }
  }
}

void BM_SemanticCapture480Elements(benchmark::State& state) {
  SimDesktop desktop;
  // Decoding and building happen once, outside the timed loop, so all iterations read the same
  // desktop.
  Result<SimScene, std::string> scene = decodeScene(sceneText());
  if (!scene.ok()) {
    state.SkipWithError(scene.error().c_str());
    return;
  }
  buildScene(*scene, desktop.services);
  CountingAccessibility counting(desktop.services.accessibility);
  const AXWorkspaceObservationReader::SemanticCapturePorts ports{
      .permissions = desktop.permissions,
      .workspaceApps = desktop.services.workspaceApps,
      .accessibility = counting,
      .clock = desktop.loop.clock(),
  };
  double captureSeconds = 0;
  double plainSeconds = 0;
  std::int64_t captureCalls = 0;
  std::int64_t plainCalls = 0;
  for (auto _ : state) {
    counting.calls = 0;
    // Three clock readings split the iteration: start to middle is the capture, middle to end the
    // plain walk.
    const auto start = std::chrono::steady_clock::now();
    auto capture = AXWorkspaceObservationReader::captureActiveWindow(ports, kEditor, kBundle, 96, 12000, 250);
    const auto middle = std::chrono::steady_clock::now();
    // The count must be saved before the reset on the next line, or the capture's calls would be
    // lost.
    captureCalls = counting.calls;
    counting.calls = 0;
    std::int64_t visited = 0;
    // The walk starts at node 1 of the editor; the test on "visited" below fails the run if fewer
    // than 480 elements can be reached from there.
    plainWalk(counting, AXElement{kEditor, 1}, visited);
    const auto end = std::chrono::steady_clock::now();
    plainCalls = counting.calls;
    // The capture is tested before it is dereferenced. A result that kept other than 96 elements,
    // or was not truncated, ends the run before any counter is set, so no ratio is reported for a
    // smaller job.
    if (!capture || capture->elements.size() != 96 || !capture->truncated || visited < 480) {
      state.SkipWithError("the capture did not visit the whole window");
      return;
    }
    benchmark::DoNotOptimize(capture);
    const double seconds = std::chrono::duration<double>(middle - start).count();
    captureSeconds += seconds;
    plainSeconds += std::chrono::duration<double>(end - middle).count();
    // With manual timing this is the time the benchmark reports, so the plain walk and the checks
    // stay out of it.
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  // The divisor is the 250 ms passed to the capture, in seconds, and must change with it. A mean
  // capture of 2.5 ms gives 0.0025 / 0.250 = 0.01.
  state.counters["budget_fraction"] = captureSeconds / iterations / 0.250;
  state.counters["capture_over_plain_walk"] = plainSeconds > 0 ? captureSeconds / plainSeconds : 0;
  state.counters["plain_walk_us"] = plainSeconds * 1e6 / iterations;
  // Call counts come from the last iteration, not from an average as the times do.
  state.counters["capture_calls"] = static_cast<double>(captureCalls);
  state.counters["plain_walk_calls"] = static_cast<double>(plainCalls);
}
BENCHMARK(BM_SemanticCapture480Elements)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
