// Host lines through the running helper, side by side with `cat`: the same burst of `hide_panel`
// lines goes into each program's standard input through a pipe, its output goes to /dev/null, and
// the time runs from the start of the program until it has read the end of its input and exited.
// The counter ratio_to_cat is the helper's time over cat's in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace {

constexpr int kLines = 1'000'000;

const std::string& burst() {
  static const std::string text = [] {
    const std::string line = R"({"type":"hide_panel"})"
                             "\n";
    std::string all;
    all.reserve(line.size() * kLines);
    for (int i = 0; i < kLines; ++i) all += line;
    return all;
  }();
  return text;
}

// Seconds from spawning the program until it exits after reading the whole burst; negative when
// it could not be run or did not exit with status 0.
double secondsThroughPipe(const char* program) {
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  if (spawned != 0) {
    close(input[1]);
    return -1;
  }
  const std::string& text = burst();
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(input[1], text.data() + done, text.size() - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  close(input[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

void BM_MillionHideLines(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  burst();
  double helperTotal = 0;
  double catTotal = 0;
  for (auto _ : state) {
    const double helper = secondsThroughPipe(ZORVAT_HELPER_PATH);
    const double cat = secondsThroughPipe("cat");
    if (helper < 0 || cat < 0) {
      state.SkipWithError("the helper or cat did not read the burst to its end");
      break;
    }
    helperTotal += helper;
    catTotal += cat;
    state.SetIterationTime(helper);
  }
  if (catTotal > 0) {
    state.counters["helper_s"] = helperTotal / static_cast<double>(state.iterations());
    state.counters["cat_s"] = catTotal / static_cast<double>(state.iterations());
    state.counters["ratio_to_cat"] = helperTotal / catTotal;
  }
}
BENCHMARK(BM_MillionHideLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
