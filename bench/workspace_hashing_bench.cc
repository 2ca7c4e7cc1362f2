// The workspace engine's whole-tree work side by side with what a user would run instead, in one
// process, rounds in rotated order:
//   - scan on one thread and on the hashing pool, beside
//     `find DIR -type f -print0 | xargs -0 -P8 -n64 openssl dgst -sha256`;
//   - materialise on the hashing pool into a fresh private stage, beside `rsync -a --fsync` of the
//     same tree into an empty folder.
// Prints min / median / max of each and the ratios of the medians.
//
// ZORVAT_WORKSPACE_BENCH_TREE names an existing tree to work on (it is only read; copies go beside
// it and are removed); without it a small tree is built under $TMPDIR (or /tmp) so the benchmark
// runs in seconds. ZORVAT_WORKSPACE_BENCH_ROUNDS sets the rounds (3 by default).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/side_by_side.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/thread_worker_pool.h"
#include "workspace/manifest_scan.h"
#include "workspace/materialize.h"
#include "workspace/root.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;
using namespace zorvat::benchsupport;

bool scanTree(const std::string& path, const HashWorkers& workers) {
  FileSystem& fs = posixFileSystem();
  auto root = DoATaskWorkspaceApplyBroker::resolveRoot(fs, path, false, std::nullopt);
  if (!root) return false;
  OwnedDescriptor hold(fs, root->descriptor);
  return static_cast<bool>(DoATaskWorkspaceApplyBroker::scan(fs, *root, {}, workers));
}

bool materializeTree(const std::string& source, const std::string& stage, const HashWorkers& workers) {
  ::mkdir(stage.c_str(), 0700);
  const int sourceFd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int stageFd = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool done =
      static_cast<bool>(DoATaskWorkspaceApplyBroker::materialize(posixFileSystem(), sourceFd, stageFd, workers));
  ::close(sourceFd);
  ::close(stageFd);
  return done;
}

}  // namespace

int main() {
  const int rounds = benchRounds();
  benchsupport::BenchFolder home("zorvat-hashing-bench");
  const std::string tree = benchTree(home.path());
  // Copies go beside the tree, on its file system.
  const std::string copies = std::filesystem::path(tree).parent_path().string() + "/hashing-bench-copies";
  std::filesystem::remove_all(copies);
  std::filesystem::create_directories(copies);
  ::chmod(copies.c_str(), 0700);

  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxHashThreads);
  ThreadWorkerPool pool(threads);
  const HashWorkers alone;
  const HashWorkers pooled{&pool, threads};
  run("find " + shellQuoted(tree) + " -type f -print0 | xargs -0 cat > /dev/null");  // a warm page cache

  using Step = std::pair<std::string, std::function<bool()>>;
  const std::vector<Step> scans = {
      {"scan, 1 thread", [&] { return scanTree(tree, alone); }},
      {"scan, " + std::to_string(threads) + " threads", [&] { return scanTree(tree, pooled); }},
      {"find | xargs -P8 openssl dgst",
       [&] {
         run("find " + shellQuoted(tree) + " -type f -print0 | xargs -0 -P8 -n64 openssl dgst -sha256 > /dev/null");
         return true;
       }},
  };
  int copy = 0;
  const std::vector<Step> copiesSteps = {
      {"materialise, " + std::to_string(threads) + " threads",
       [&] { return materializeTree(tree, copies + "/stage-" + std::to_string(copy++), pooled); }},
      {"rsync -a --fsync",
       [&] {
         run("rsync -a --fsync " + shellQuoted(tree + "/") + " " +
             shellQuoted(copies + "/rsync-" + std::to_string(copy++)));
         return true;
       }},
  };

  std::map<std::string, Figures> figures;
  for (const auto* steps : {&scans, &copiesSteps}) {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < steps->size(); ++i) {
        const Step& step = (*steps)[(i + static_cast<std::size_t>(round)) % steps->size()];
        run("sync");
        figures[step.first].runs.push_back(seconds(step.second));
        std::filesystem::remove_all(copies);
        std::filesystem::create_directories(copies);
        ::chmod(copies.c_str(), 0700);
      }
    }
  }
  std::filesystem::remove_all(copies);

  std::printf("tree %s, %d rounds, rotated order\n", tree.c_str(), rounds);
  for (const auto* steps : {&scans, &copiesSteps}) {
    for (const Step& step : *steps) report(step.first, figures[step.first]);
  }
  const double openssl = figures[scans[2].first].median();
  std::printf("  scan 1 thread / openssl      %.2f\n", figures[scans[0].first].median() / openssl);
  std::printf("  scan %zu threads / openssl     %.2f\n", threads, figures[scans[1].first].median() / openssl);
  std::printf("  materialise / rsync          %.2f\n",
              figures[copiesSteps[0].first].median() / figures[copiesSteps[1].first].median());
  return 0;
}
