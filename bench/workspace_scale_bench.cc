// Materialise and clean-stage of a tree of many small files, each beside what a user would run
// instead on the same tree: `cp -a` followed by `sync`, and `rm -rf` followed by `sync`. Both
// sides leave every byte (or every removal) on stable storage before they end. The two sides of a
// case run in turns, the first one alternating from round to round, so a change in the machine's
// load or the disk's write-back state falls on both alike. Prints min / median / max of each side
// and the ratio of the medians (goal: at most 3).
//
// 20,000 files run by default; ZORVAT_WORKSPACE_SCALE_BENCH_LARGE=1 adds 100,000 (some minutes).
// The trees are built under $TMPDIR (or /tmp), synced, and removed at exit.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "harness/bench_tree.h"
#include "harness/side_by_side.h"
#include "support/workspace_mode_harness.h"

namespace {

using zorvat::benchsupport::BenchFolder;
using zorvat::benchsupport::Figures;
using zorvat::benchsupport::RandomFiles;
using zorvat::benchsupport::report;
using zorvat::benchsupport::seconds;
using zorvat::benchsupport::shellQuoted;
using zorvat::testsupport::runWorkspaceMode;
using zorvat::testsupport::WorkspaceModeResult;
using zorvat::testsupport::WorkspaceModeRun;

constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerGroup = 10;
constexpr double kSmallest = 64;
constexpr double kLargest = 16 * 1024;
constexpr char kLargeSwitch[] = "ZORVAT_WORKSPACE_SCALE_BENCH_LARGE";

bool succeeded(const std::string& command) { return std::system(command.c_str()) == 0; }

// A source-like tree: groups of ten folders of a hundred files each, sizes log-uniform.
struct ScaleTree {
  BenchFolder home{"zorvat-workspace-scale-bench"};
  std::string workspace = home.path() + "/workspace";
  int copies = 0;

  explicit ScaleTree(int files) {
    makeFolder(workspace, 0755);
    RandomFiles random(20261218, kLargest);
    for (int file = 0; file < files; ++file) {
      const int folder = file / kFilesPerFolder;
      const std::string group = workspace + "/group-" + std::to_string(folder / kFoldersPerGroup);
      const std::string path = group + "/folder-" + std::to_string(folder % kFoldersPerGroup);
      if (file % kFilesPerFolder == 0) {
        if (folder % kFoldersPerGroup == 0) makeFolder(group, 0755);
        makeFolder(path, 0755);
      }
      random.write(path + "/file-" + std::to_string(file % kFilesPerFolder) + ".src", random.size(kSmallest, kLargest),
                   file % 10 == 0 ? 0755 : 0644);
    }
    ::sync();
  }

  static void makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) {
      std::perror("mkdir");
      std::exit(1);
    }
  }

  // A new name under the tree's home, made by neither side yet.
  std::string freshPath(const std::string& prefix) { return home.path() + "/" + prefix + std::to_string(copies++); }

  // A private copy of the workspace under a stage's name (not timed): the stage clean-stage finds.
  std::string privateCopy() {
    const std::string path = freshPath("do-a-task-stage-");
    zorvat::benchsupport::run("cp -a " + shellQuoted(workspace) + " " + shellQuoted(path) + " && chmod -R go-rwx " +
                              shellQuoted(path) + " && sync");
    return path;
  }
};

void removeUntimed(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool materialize(ScaleTree& tree, const std::string& stage) {
  WorkspaceModeRun run;
  run.arguments = {"--do-a-task-workspace-materialize"};
  run.environment = {{"ZORVAT_NATIVE_WORKSPACE_MATERIALIZE", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
  run.folders = {{3, tree.workspace}, {4, stage}};
  run.timeoutMillis = 1'800'000;
  const WorkspaceModeResult result = runWorkspaceMode(ZORVAT_HELPER_PATH, run);
  return result.status == 0 && !result.output.empty() && result.output.find('\n') == result.output.size() - 1;
}

bool cleanStage(ScaleTree& tree, const std::string& stage) {
  const std::string leaf = stage.substr(stage.rfind('/') + 1);
  WorkspaceModeRun run;
  run.arguments = {"--do-a-task-workspace-clean-stage"};
  run.environment = {{"ZORVAT_NATIVE_WORKSPACE_STAGE_CLEANUP", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
  run.folders = {{3, tree.home.path()}, {4, stage}};
  run.input = R"({"stage_leaf":")" + leaf +
              R"(","version":"zorvat.do-a-task-workspace-native-stage-cleanup/v1"})"
              "\n";
  run.timeoutMillis = 1'800'000;
  const WorkspaceModeResult result = runWorkspaceMode(ZORVAT_HELPER_PATH, run);
  return result.status == 0 && result.output.find("contents_removed") != std::string::npos;
}

// The tombstones clean-stage leaves are empty folders; they go between rounds.
void removeTombstones(ScaleTree& tree) {
  for (const auto& entry : std::filesystem::directory_iterator(tree.home.path())) {
    if (entry.path().filename().string().starts_with(".zorvat-do-a-task-cleanup-stage-")) removeUntimed(entry.path());
  }
}

std::map<int, std::unique_ptr<ScaleTree>>& trees() {
  static std::map<int, std::unique_ptr<ScaleTree>> built;
  return built;
}

ScaleTree& treeOf(int files) {
  auto& slot = trees()[files];
  if (!slot) slot = std::make_unique<ScaleTree>(files);
  return *slot;
}

void counters(benchmark::State& state, const std::string& ours, const Figures& mode, const std::string& theirs,
              const Figures& peer) {
  const double ratio = peer.median() > 0 ? mode.median() / peer.median() : 0;
  state.counters[ours + "_s"] = mode.median();
  state.counters[theirs + "_s"] = peer.median();
  state.counters["ratio"] = ratio;
  std::printf("\n%s of %lld files beside %s:\n", ours.c_str(), static_cast<long long>(state.range(0)), theirs.c_str());
  report(ours, mode);
  report(theirs, peer);
  std::printf("  ratio of the medians %.2f (goal at most 3)\n", ratio);
}

void BM_MaterializeBesideCopyAndSync(benchmark::State& state) {
  ScaleTree& tree = treeOf(static_cast<int>(state.range(0)));
  Figures mode, peer;
  bool modeFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool ours = (side == 0) == modeFirst;
      if (ours) {
        const std::string stage = tree.freshPath("stage-");
        ScaleTree::makeFolder(stage, 0700);
        mode.runs.push_back(seconds([&] { return materialize(tree, stage); }));
        removeUntimed(stage);
      } else {
        const std::string target = tree.freshPath("copy-");
        peer.runs.push_back(seconds([&] {
          return succeeded("cp -a " + shellQuoted(tree.workspace) + " " + shellQuoted(target) + " && sync");
        }));
        removeUntimed(target);
      }
    }
    state.SetIterationTime(mode.runs.back());
    modeFirst = !modeFirst;
  }
  counters(state, "materialize", mode, "cp -a + sync", peer);
}

void BM_CleanStageBesideRemoveAndSync(benchmark::State& state) {
  ScaleTree& tree = treeOf(static_cast<int>(state.range(0)));
  Figures mode, peer;
  bool modeFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool ours = (side == 0) == modeFirst;
      const std::string stage = tree.privateCopy();
      if (ours) {
        mode.runs.push_back(seconds([&] { return cleanStage(tree, stage); }));
        removeTombstones(tree);
      } else {
        peer.runs.push_back(seconds([&] { return succeeded("rm -rf " + shellQuoted(stage) + " && sync"); }));
      }
    }
    state.SetIterationTime(mode.runs.back());
    modeFirst = !modeFirst;
  }
  counters(state, "clean-stage", mode, "rm -rf + sync", peer);
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(20'000);
  const char* large = std::getenv(kLargeSwitch);
  if (large != nullptr && std::string(large) == "1") bench->Arg(100'000);
}

BENCHMARK(BM_MaterializeBesideCopyAndSync)->Apply(sizes)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CleanStageBesideRemoveAndSync)->Apply(sizes)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  trees().clear();
  return 0;
}
