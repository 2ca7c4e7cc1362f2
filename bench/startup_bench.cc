// Start-up cost of the helper as its host sees it: the time from exec to the "ready" line, side
// by side with a minimal C++ program that prints one line, and the peak resident memory of an idle
// helper.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/subprocess.h"

namespace {

using zorvat::testsupport::Subprocess;

constexpr const char* kBaselineSource = R"(#include <cstdio>
int main() {
  std::puts("{\"type\":\"ready\",\"version\":\"0.1.0\"}");
  std::fflush(stdout);
  return 0;
}
)";

// Compiles the baseline once, into a private temporary folder; none when no compiler is found.
const std::optional<std::string>& baselineProgram() {
  static const std::optional<std::string> path = []() -> std::optional<std::string> {
    char pattern[] = "/tmp/zorvat-startup-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      return std::nullopt;
    }
    const std::string folder = pattern;
    const std::string source = folder + "/print_one_line.cc";
    const std::string binary = folder + "/print_one_line";
    std::ofstream(source) << kBaselineSource;
    const char* argv[] = {"c++", "-O2", "-o", binary.c_str(), source.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "c++", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return std::nullopt;
    }
    return binary;
  }();
  return path;
}

void measureExecToFirstLine(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Subprocess child(program, {});
    const std::optional<std::string> line = child.readLine();
    const auto end = std::chrono::steady_clock::now();
    if (!line) {
      state.SkipWithError("no first line");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    child.closeStdin();
    child.waitForExit();
  }
}

void BM_HelperExecToReady(benchmark::State& state) { measureExecToFirstLine(state, ZORVAT_HELPER_PATH); }
BENCHMARK(BM_HelperExecToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BaselineExecToFirstLine(benchmark::State& state) {
  if (!baselineProgram()) {
    state.SkipWithError("no C++ compiler to build the baseline");
    return;
  }
  measureExecToFirstLine(state, *baselineProgram());
}
BENCHMARK(BM_BaselineExecToFirstLine)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// VmHWM of a running process, in kB; none when unreadable.
std::optional<long> peakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return std::nullopt;
}

// The idle helper's peak memory once it has started and answered one command, so the reader,
// writer and main loop have all run. The evidence mode is used because it answers a command.
void BM_IdleHelperPeakMemory(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state) {
    Subprocess::Options options;
    options.environment["ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE"] = "1";
    Subprocess helper(ZORVAT_HELPER_PATH, options);
    helper.readLine();
    helper.writeLine(R"({"type":"config","allowlist":[],"enabled":true})");
    if (!helper.readLine()) {
      state.SkipWithError("no answer");
      break;
    }
    peak = std::max(peak, peakResidentKb(helper.pid()).value_or(0));
    helper.closeStdin();
    helper.waitForExit();
  }
  state.counters["VmHWM_kB"] = static_cast<double>(peak);
}
BENCHMARK(BM_IdleHelperPeakMemory)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same after the normal start-up (its four lines), before any command.
void BM_NormalStartUpPeakMemory(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state) {
    Subprocess helper(ZORVAT_HELPER_PATH, {});
    for (int i = 0; i < 4; ++i) {
      helper.readLine();
    }
    peak = std::max(peak, peakResidentKb(helper.pid()).value_or(0));
    helper.closeStdin();
    helper.waitForExit();
  }
  state.counters["VmHWM_kB"] = static_cast<double>(peak);
}
BENCHMARK(BM_NormalStartUpPeakMemory)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
