// The manifest scan of a workspace-sized tree (10,000 files of 1 KiB to 1 MiB in nested folders)
// side by side with what a user would run instead to fingerprint the same tree:
// `find DIR -type f | xargs sha256sum`. Both read every byte from a warm page cache; the scan also
// proves each file's identity before and after reading it. Prints both times and their ratio.
//
// The tree is built once under $TMPDIR (or /tmp) and removed at exit.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/bench_tree.h"
#include "platform/linux/posix_file_system.h"
#include "workspace/manifest_scan.h"
#include "workspace/root.h"

namespace {

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr double kSmallest = 1024;
constexpr double kLargest = 1024 * 1024;

struct BenchTree {
  zorvat::benchsupport::BenchFolder home{"zorvat-scan-bench"};
  const std::string& path = home.path();
  std::int64_t bytes = 0;
  int files = 0;

  BenchTree() { build(); }

  // Fixed seed: every run scans the same tree.
  void build() {
    zorvat::benchsupport::RandomFiles random(20240229, kLargest);
    for (int top = 0; top < kTopFolders; ++top) {
      const std::string topPath = path + "/module-" + std::to_string(top);
      ::mkdir(topPath.c_str(), 0700);
      for (int sub = 0; sub < kSubFolders; ++sub) {
        const std::string folder = topPath + "/part-" + std::to_string(sub);
        ::mkdir(folder.c_str(), 0700);
        for (int file = 0; file < kFilesPerFolder; ++file) {
          const std::size_t size = random.size(kSmallest, kLargest);
          random.write(folder + "/file-" + std::to_string(file) + ".dat", size, 0600);
          bytes += static_cast<std::int64_t>(size);
          ++files;
        }
      }
    }
  }
};

BenchTree* gTree = nullptr;

struct Timing {
  double seconds = 0;
  std::int64_t runs = 0;
  double mean() const { return runs == 0 ? 0 : seconds / static_cast<double>(runs); }
};
Timing gScan;
Timing gBaseline;

template <class Body>
void timed(benchmark::State& state, Timing& timing, Body body) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) {
      state.SkipWithError("the run failed");
      return;
    }
    timing.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++timing.runs;
  }
  state.SetBytesProcessed(state.iterations() * gTree->bytes);
  state.SetItemsProcessed(state.iterations() * gTree->files);
}

void BM_ManifestScan(benchmark::State& state) {
  using namespace zorvat;
  using namespace zorvat::workspace;
  FileSystem& fs = posixFileSystem();
  timed(state, gScan, [&] {
    auto root = DoATaskWorkspaceApplyBroker::resolveRoot(fs, gTree->path, true, std::nullopt);
    if (!root) return false;
    OwnedDescriptor hold(fs, root->descriptor);
    auto manifest = DoATaskWorkspaceApplyBroker::scan(fs, *root, {});
    benchmark::DoNotOptimize(manifest);
    return manifest.ok() &&
           manifest->size() == static_cast<std::size_t>(gTree->files + kTopFolders * (1 + kSubFolders));
  });
}
BENCHMARK(BM_ManifestScan)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FindXargsSha256sum(benchmark::State& state) {
  const std::string command = "find '" + gTree->path + "' -type f | xargs sha256sum > /dev/null";
  timed(state, gBaseline, [&] { return std::system(command.c_str()) == 0; });
}
BENCHMARK(BM_FindXargsSha256sum)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchTree tree;
  gTree = &tree;
  std::printf("tree: %d files, %.1f MiB, under %s\n", tree.files, static_cast<double>(tree.bytes) / (1 << 20),
              tree.path.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gScan.runs > 0 && gBaseline.runs > 0) {
    std::printf("manifest scan: %.3f s; find | xargs sha256sum: %.3f s; baseline / scan = %.2f\n", gScan.mean(),
                gBaseline.mean(), gBaseline.mean() / gScan.mean());
  }
  return 0;
}
