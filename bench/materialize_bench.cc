// The materialise mode of the executable copying a workspace-sized tree (10,000 files, most of a
// few KiB, some up to 1 MiB, three folder levels) into a fresh private stage, side by side with
// what a user would run instead: `rsync -a --fsync` of the same tree into an empty folder. Both
// flush every copied file to stable storage; materialise also reads the workspace four times and
// the copy once to prove it (scan, verify, copy, scan again, scan of the stage). Prints both
// times, their ratio and the peak resident memory of each child (ru_maxrss from wait4).
//
// The tree is built once under $TMPDIR (or /tmp), synced, and removed at exit.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/bench_tree.h"
#include "support/workspace_mode_harness.h"

namespace {

using zorvat::testsupport::runWorkspaceMode;
using zorvat::testsupport::WorkspaceModeResult;
using zorvat::testsupport::WorkspaceModeRun;

constexpr int kTopFolders = 10;
constexpr int kMiddleFolders = 10;
constexpr int kLeafFolders = 4;
constexpr int kFilesPerFolder = 25;  // 10 x 10 x 4 x 25 = 10,000 files
constexpr double kSmallest = 64;
constexpr double kSmallLargest = 16 * 1024;
constexpr double kLargest = 1024 * 1024;
constexpr double kLargeShare = 0.03;  // files drawn from 16 KiB to 1 MiB

struct BenchTree {
  zorvat::benchsupport::BenchFolder home{"zorvat-materialize-bench"};
  const std::string& base = home.path();
  std::string workspace = base + "/workspace";
  std::int64_t bytes = 0;
  int files = 0;
  int folders = 0;
  int copies = 0;

  BenchTree() {
    makeFolder(workspace);
    build();
    // Nothing of the tree's own writing may be left for the first measured flush.
    ::sync();
  }

  static void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) {
      std::perror("mkdir");
      std::exit(1);
    }
  }

  // A fresh empty private folder for one copy.
  std::string freshTarget() {
    const std::string path = base + "/copy-" + std::to_string(copies++);
    makeFolder(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }

  // Fixed seed: every run copies the same tree. Sizes are log-uniform within each class.
  void build() {
    zorvat::benchsupport::RandomFiles random(20261216, kLargest);
    for (int top = 0; top < kTopFolders; ++top) {
      const std::string topPath = workspace + "/module-" + std::to_string(top);
      makeFolder(topPath);
      ++folders;
      for (int middle = 0; middle < kMiddleFolders; ++middle) {
        const std::string middlePath = topPath + "/part-" + std::to_string(middle);
        makeFolder(middlePath);
        ++folders;
        for (int leaf = 0; leaf < kLeafFolders; ++leaf) {
          const std::string folder = middlePath + "/unit-" + std::to_string(leaf);
          makeFolder(folder);
          ++folders;
          for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::size_t size = random.chance(kLargeShare) ? random.size(kSmallLargest, kLargest)
                                                                : random.size(kSmallest, kSmallLargest);
            random.write(folder + "/file-" + std::to_string(file) + ".src", size, file % 10 == 0 ? 0755 : 0644);
            bytes += static_cast<std::int64_t>(size);
            ++files;
          }
        }
      }
    }
  }
};

BenchTree* gTree = nullptr;

struct Measure {
  double seconds = 0;
  std::int64_t runs = 0;
  long peakMemoryKib = 0;
  double mean() const { return runs == 0 ? 0 : seconds / static_cast<double>(runs); }
};
Measure gMaterialize;
Measure gRsync;

// One timed copy into a fresh empty folder, removed afterwards (not timed).
template <class Run>
bool measured(Measure& measure, Run run) {
  const std::string target = gTree->freshTarget();
  const auto start = std::chrono::steady_clock::now();
  const WorkspaceModeResult result = run(target);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ignored;
  std::filesystem::remove_all(target, ignored);
  if (result.status != 0 || !result.errors.empty()) return false;
  measure.seconds += seconds;
  ++measure.runs;
  measure.peakMemoryKib = std::max(measure.peakMemoryKib, result.peakMemoryKib);
  return true;
}

WorkspaceModeResult materialize(const std::string& stage) {
  WorkspaceModeRun run;
  run.arguments = {"--do-a-task-workspace-materialize"};
  run.environment = {{"ZORVAT_NATIVE_WORKSPACE_MATERIALIZE", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
  run.folders = {{3, gTree->workspace}, {4, stage}};
  run.timeoutMillis = 600'000;
  WorkspaceModeResult result = runWorkspaceMode(ZORVAT_HELPER_PATH, run);
  // One line ending the output, and nothing else.
  if (result.output.empty() || result.output.find('\n') != result.output.size() - 1) result.status = 1;
  return result;
}

WorkspaceModeResult rsyncArchiveFsync(const std::string& target) {
  WorkspaceModeRun run;
  run.arguments = {"-a", "--fsync", gTree->workspace + "/", target + "/"};
  run.timeoutMillis = 600'000;
  return runWorkspaceMode("/usr/bin/rsync", run);
}

// Both tools in every iteration, the first one taking turns, so a change in the machine's load or
// in the disk's write-back state falls on both alike. The time reported is the materialise run's.
void BM_MaterializeVsRsync(benchmark::State& state) {
  bool materializeFirst = true;
  for (auto _ : state) {
    const double before = gMaterialize.seconds;
    bool ok = materializeFirst || measured(gRsync, rsyncArchiveFsync);
    ok = ok && measured(gMaterialize, materialize);
    ok = ok && (!materializeFirst || measured(gRsync, rsyncArchiveFsync));
    if (!ok) {
      state.SkipWithError("a copy failed");
      return;
    }
    state.SetIterationTime(gMaterialize.seconds - before);
    materializeFirst = !materializeFirst;
  }
  state.counters["materialize_s"] = gMaterialize.mean();
  state.counters["rsync_s"] = gRsync.mean();
  state.counters["ratio"] = gRsync.mean() > 0 ? gMaterialize.mean() / gRsync.mean() : 0;
  state.counters["materialize_peak_MiB"] = static_cast<double>(gMaterialize.peakMemoryKib) / 1024.0;
  state.counters["rsync_peak_MiB"] = static_cast<double>(gRsync.peakMemoryKib) / 1024.0;
  state.SetBytesProcessed(state.iterations() * gTree->bytes);
  state.SetItemsProcessed(state.iterations() * gTree->files);
}
BENCHMARK(BM_MaterializeVsRsync)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (::access("/usr/bin/rsync", X_OK) != 0) {
    std::fprintf(stderr, "rsync is missing (scripts/setup.sh installs it)\n");
    return 1;
  }
  BenchTree tree;
  gTree = &tree;
  std::printf("tree: %d files in %d folders, %.1f MiB, under %s\n", tree.files, tree.folders,
              static_cast<double>(tree.bytes) / (1 << 20), tree.base.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gMaterialize.runs > 0 && gRsync.runs > 0) {
    std::printf(
        "materialize: %.3f s, peak %.1f MiB; rsync -a --fsync: %.3f s, peak %.1f MiB; "
        "materialize / rsync = %.2f (goal at most 1.20)\n",
        gMaterialize.mean(), static_cast<double>(gMaterialize.peakMemoryKib) / 1024.0, gRsync.mean(),
        static_cast<double>(gRsync.peakMemoryKib) / 1024.0, gMaterialize.mean() / gRsync.mean());
  }
  return 0;
}
