#pragma once
// What the benchmarks that set our work beside a peer's share: a shell command that must succeed,
// a timed run that must succeed, the timing of a call in milliseconds, the figures of several
// rounds and their min / median / max (a line, or a case's counters), and the tree to work on
// (ZORVAT_WORKSPACE_BENCH_TREE, or a small one built so that the benchmark runs in seconds).

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "harness/bench_tree.h"

namespace zorvat::benchsupport {

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The seconds `body` takes; a run that fails ends the benchmark.
inline double seconds(const std::function<bool()>& body) {
  const auto start = std::chrono::steady_clock::now();
  if (!body()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  std::vector<double> runs;
  double median() const {
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

inline void report(const std::string& name, const Figures& figures) {
  const auto [low, high] = std::minmax_element(figures.runs.begin(), figures.runs.end());
  std::printf("  %-34s min %8.3f s  median %8.3f s  max %8.3f s\n", name.c_str(), *low, figures.median(), *high);
}

// The figures, in milliseconds, as the case's counters <prefix>_min_ms, _median_ms and _max_ms.
inline void reportFigures(benchmark::State& state, const std::string& prefix, const Figures& figures) {
  const auto [low, high] = std::minmax_element(figures.runs.begin(), figures.runs.end());
  state.counters[prefix + "_min_ms"] = *low;
  state.counters[prefix + "_median_ms"] = figures.median();
  state.counters[prefix + "_max_ms"] = *high;
}

// The mean milliseconds of one of `frames` calls of `draw`; what a call answers is kept from the
// optimiser.
template <class Draw>
double frameMilliseconds(int frames, Draw draw) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    if constexpr (std::is_void_v<decltype(draw())>) {
      draw();
    } else {
      benchmark::DoNotOptimize(draw());
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

// A small default tree under `home`: 4 x 5 private folders of 10 files, 1 KiB to 1 MiB.
inline std::string buildSmallTree(const std::string& home) {
  const std::string root = home + "/tree";
  ::mkdir(root.c_str(), 0700);
  RandomFiles random(7, 1024 * 1024);
  for (int top = 0; top < 4; ++top) {
    for (int sub = 0; sub < 5; ++sub) {
      const std::string folder = root + "/m" + std::to_string(top) + "/p" + std::to_string(sub);
      std::filesystem::create_directories(folder);
      for (int file = 0; file < 10; ++file) {
        random.write(folder + "/f" + std::to_string(file) + ".bin", random.size(1024, 1024 * 1024), 0600);
      }
    }
  }
  run("chmod -R go-rwx " + shellQuoted(root));
  return root;
}

// The tree ZORVAT_WORKSPACE_BENCH_TREE names (only read), or a small one built under `home`.
inline std::string benchTree(const std::string& home) {
  const char* given = std::getenv("ZORVAT_WORKSPACE_BENCH_TREE");
  return given != nullptr && *given != '\0' ? std::string(given) : buildSmallTree(home);
}

// ZORVAT_WORKSPACE_BENCH_ROUNDS, 3 by default.
inline int benchRounds() {
  const char* text = std::getenv("ZORVAT_WORKSPACE_BENCH_ROUNDS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 3;
}

}  // namespace zorvat::benchsupport
