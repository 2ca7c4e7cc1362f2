// The manifest scan of a workspace-sized tree (10,000 files of 1 KiB to 1 MiB in nested folders)
// side by side with what a user would run instead to fingerprint the same tree:
// `find DIR -type f | xargs sha256sum`. Both read every byte from a warm page cache; the scan also
// proves each file's identity before and after reading it. Prints both times and their ratio.
//
// The tree is built once under $TMPDIR (or /tmp) and removed at exit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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
  std::string path;
  std::int64_t bytes = 0;
  int files = 0;

  BenchTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-scan-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path = pattern;
    build();
  }
  ~BenchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  // Sizes spread evenly on a log scale, so small files dominate by count and large ones by bytes,
  // as in a source tree with some assets. Fixed seed: every run scans the same tree.
  void build() {
    std::mt19937_64 random(20240229);
    std::vector<char> pool(static_cast<std::size_t>(kLargest) * 2);
    for (char& byte : pool) byte = static_cast<char>(random());
    std::uniform_real_distribution<double> logSize(std::log(kSmallest), std::log(kLargest));
    std::uniform_int_distribution<std::size_t> offset(0, static_cast<std::size_t>(kLargest));
    for (int top = 0; top < kTopFolders; ++top) {
      const std::string topPath = path + "/module-" + std::to_string(top);
      ::mkdir(topPath.c_str(), 0700);
      for (int sub = 0; sub < kSubFolders; ++sub) {
        const std::string folder = topPath + "/part-" + std::to_string(sub);
        ::mkdir(folder.c_str(), 0700);
        for (int file = 0; file < kFilesPerFolder; ++file) {
          const auto size = static_cast<std::size_t>(std::exp(logSize(random)));
          const std::string name = folder + "/file-" + std::to_string(file) + ".dat";
          const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0 || ::write(fd, pool.data() + offset(random), size) != static_cast<ssize_t>(size)) {
            std::perror("write");
            std::exit(1);
          }
          ::close(fd);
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
