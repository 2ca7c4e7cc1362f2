#pragma once
// The yardsticks of a panel's frame: the 8 ms goal (half of a 60 Hz frame) and the frame itself.
// A case reports, as counters, the mean time of one run as a share of each (1.0 = all of it), so
// the median row of its repetitions reads as the median's share.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace zorvat::bench {

inline constexpr double kFrameGoalSeconds = 0.008;
inline constexpr double kFrameSeconds = 1.0 / 60;

// Sets the counters for `seconds` spent over the state's iterations.
inline void reportFrameShares(benchmark::State& state, double seconds) {
  const double each = seconds / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["of_8ms_goal"] = each / kFrameGoalSeconds;
  state.counters["of_60hz_frame"] = each / kFrameSeconds;
}

// Runs `body` once per iteration and reports its shares.
template <class Body>
void timeFrameShares(benchmark::State& state, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
  }
  reportFrameShares(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace zorvat::bench
