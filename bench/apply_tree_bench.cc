// The apply of 10, 100 and 500 changes on a workspace-sized tree, side by side with its floor in
// one process, rounds in rotated order:
//   - apply: the transaction on a copy of the tree, the proving scans hashing on the pool the
//     executable uses, carrying a third each of modified, deleted and added files (spread over
//     the tree's folders) in from a private stage;
//   - floor: the same changes made the plainest crash-safe way: per file, write a temporary,
//     fsync it, rename it into place, fsync the folder (a deletion: unlink, fsync the folder).
// After every run the changed paths are put back, so each run starts from the same tree. Prints
// min / median / max of each, the ratio of the medians, the cost per change and the share of the
// host's 10-second approval window.
//
// ZORVAT_WORKSPACE_BENCH_TREE names the tree (only read; the copies go beside it and are
// removed); without it a small tree is built under $TMPDIR (or /tmp). ZORVAT_WORKSPACE_BENCH_ROUNDS
// sets the rounds (3 by default).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/apply_command.h"
#include "harness/side_by_side.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/thread_worker_pool.h"
#include "workspace/apply_transaction.h"
#include "workspace/file_verification.h"
#include "workspace/manifest_scan.h"
#include "workspace/root.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;
using namespace zorvat::benchsupport;

constexpr double kApprovalWindowSeconds = 10;
constexpr int kSizes[] = {10, 100, 500};

void replaceFile(const std::string& path, const std::string& content) {
  ::unlink(path.c_str());
  RandomFiles::writeFile(path, content, 0600);
}

struct Change {
  std::string kind;  // "modified", "deleted" or "added"
  std::string path;
  std::string content;  // modified and added: the staged bytes
};

// The workspace and the stage, copies of the tree, and the change sets between them.
class Scene {
 public:
  Scene(std::string tree, const std::string& home) : tree_(std::move(tree)), work_(home + "/work") {
    parent_ = home + "/parent";
    stage_ = parent_ + "/do-a-task-bench";
    run("cp -a " + shellQuoted(tree_) + " " + shellQuoted(work_));
    ::mkdir(parent_.c_str(), 0700);
    run("cp -a " + shellQuoted(tree_) + " " + shellQuoted(stage_));
    baseline_ = scanned(work_);
    for (const auto& [path, entry] : baseline_) {
      if (entry.kind == "file") files_.push_back(path);
    }
    std::sort(files_.begin(), files_.end());
    RandomFiles random(11, 1024 * 1024);
    // Each change touches a path of its own, so a tree of fewer files allows fewer changes.
    const std::size_t stride = std::max<std::size_t>(1, files_.size() / 500);
    const auto most = std::min<std::size_t>(files_.size(), static_cast<std::size_t>(kSizes[std::size(kSizes) - 1]));
    for (int i = 0; i < static_cast<int>(most); ++i) {
      const std::string& file = files_[(static_cast<std::size_t>(i) * stride) % files_.size()];
      const std::string folder = file.substr(0, file.rfind('/'));
      switch (i % 3) {
        case 0:
          changes_.push_back({"modified", file, std::string(random.bytes(random.size(1024, 1024 * 1024)))});
          break;
        case 1:
          changes_.push_back({"deleted", file, {}});
          break;
        default:
          changes_.push_back({"added", folder + "/added-" + std::to_string(i) + ".bin",
                              std::string(random.bytes(random.size(1024, 1024 * 1024)))});
          break;
      }
    }
  }

  // The stage holds the first `count` changes; the command that carries them.
  DoATaskWorkspaceNativeCommand stageChanges(int count) {
    ManifestMap staged = baseline_;
    for (int i = 0; i < count; ++i) {
      const Change& change = changes_[static_cast<std::size_t>(i)];
      const std::string at = stage_ + "/" + change.path;
      if (change.kind == "deleted") {
        ::unlink(at.c_str());
        staged.erase(change.path);
        continue;
      }
      replaceFile(at, change.content);
      staged[change.path] = DoATaskWorkspaceNativeManifestEntry{
          change.path, "file", DoATaskWorkspaceApplyBroker::ContentDigest::of(change.content),
          static_cast<std::int64_t>(change.content.size()), false};
    }
    return applyCommand(work_, stage_, entries(baseline_), entries(staged));
  }

  // The floor: the first `count` changes made in the workspace, each durable before the next.
  bool plainChanges(int count) const {
    for (int i = 0; i < count; ++i) {
      const Change& change = changes_[static_cast<std::size_t>(i)];
      const std::string at = work_ + "/" + change.path;
      const std::string folder = at.substr(0, at.rfind('/'));
      const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      bool done = folderFd >= 0;
      if (done && change.kind == "deleted") {
        done = ::unlink(at.c_str()) == 0;
      } else if (done) {
        const std::string temporary = folder + "/.floor-temporary";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        done =
            fd >= 0 &&
            ::write(fd, change.content.data(), change.content.size()) == static_cast<ssize_t>(change.content.size()) &&
            ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        done = done && ::rename(temporary.c_str(), at.c_str()) == 0;
      }
      done = done && ::fsync(folderFd) == 0;
      if (folderFd >= 0) ::close(folderFd);
      if (!done) return false;
    }
    return true;
  }

  // Both copies as the tree is again, for the paths the first `count` changes touch.
  void restore(int count) const {
    for (int i = 0; i < count; ++i) {
      const Change& change = changes_[static_cast<std::size_t>(i)];
      for (const std::string& copy : {work_, stage_}) {
        const std::string at = copy + "/" + change.path;
        if (change.kind == "added") {
          ::unlink(at.c_str());
        } else {
          std::filesystem::copy_file(tree_ + "/" + change.path, at, std::filesystem::copy_options::overwrite_existing);
        }
      }
    }
  }

  int mostChanges() const { return static_cast<int>(changes_.size()); }
  const std::string& work() const { return work_; }
  const std::string& stage() const { return stage_; }
  const std::string& parent() const { return parent_; }

 private:
  static ManifestMap scanned(const std::string& path) {
    FileSystem& fs = posixFileSystem();
    auto root = DoATaskWorkspaceApplyBroker::resolveRoot(fs, path, false, std::nullopt);
    if (!root) std::exit(1);
    OwnedDescriptor hold(fs, root->descriptor);
    auto manifest = DoATaskWorkspaceApplyBroker::scan(fs, *root, {}, HashWorkers{});
    if (!manifest) std::exit(1);
    return std::move(*manifest);
  }
  static std::vector<DoATaskWorkspaceNativeManifestEntry> entries(const ManifestMap& map) {
    std::map<std::string, DoATaskWorkspaceNativeManifestEntry> sorted(map.begin(), map.end());
    std::vector<DoATaskWorkspaceNativeManifestEntry> list;
    for (auto& [path, entry] : sorted) list.push_back(entry);
    return list;
  }

  std::string tree_;
  std::string work_;
  std::string parent_;
  std::string stage_;
  ManifestMap baseline_;
  std::vector<std::string> files_;
  std::vector<Change> changes_;
};

bool applyOnce(const Scene& scene, const DoATaskWorkspaceNativeCommand& command, const HashWorkers& workers) {
  const int source = ::open(scene.work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int stage = ::open(scene.stage().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int parent = ::open(scene.parent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RealClock clock;
  const auto receipt = DoATaskWorkspaceApplyBroker::apply(
      posixFileSystem(), clock, command, [](const std::string&) -> WorkspaceResult<void> { return {}; },
      {.sourceDescriptor = source,
       .stageDescriptor = stage,
       .stagingParentDescriptor = parent,
       .workspaceGrantRevision = 1,
       .retainJournalAfterTerminal = false,
       .workers = workers});
  ::close(source);
  ::close(stage);
  ::close(parent);
  return receipt && receipt->status == Wire::kReceiptStatusApplied;
}

}  // namespace

int main() {
  const int rounds = benchRounds();
  BenchFolder scratch("zorvat-apply-tree-bench");
  const std::string tree = benchTree(scratch.path());
  // The copies go beside the tree, on its file system.
  const std::string home = std::filesystem::path(tree).parent_path().string() + "/apply-tree-bench";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  ::chmod(home.c_str(), 0700);
  Scene scene(tree, home);

  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxHashThreads);
  ThreadWorkerPool pool(threads);
  const HashWorkers workers{&pool, threads};

  struct Step {
    std::string name;
    int changes;
    bool apply;
  };
  std::vector<Step> steps;
  std::vector<int> sizes;
  for (const int changes : kSizes) {
    if (changes > scene.mostChanges()) continue;
    sizes.push_back(changes);
    steps.push_back({"apply " + std::to_string(changes), changes, true});
    steps.push_back({"floor " + std::to_string(changes), changes, false});
  }
  std::map<std::string, Figures> figures;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[(i + static_cast<std::size_t>(round)) % steps.size()];
      const DoATaskWorkspaceNativeCommand command = scene.stageChanges(step.changes);
      run("sync");
      figures[step.name].runs.push_back(
          seconds([&] { return step.apply ? applyOnce(scene, command, workers) : scene.plainChanges(step.changes); }));
      scene.restore(step.changes);
    }
  }
  std::filesystem::remove_all(home);

  std::printf("tree %s, %d rounds, rotated order, %zu hashing threads\n", tree.c_str(), rounds, threads);
  for (const Step& step : steps) report(step.name, figures[step.name]);
  for (const int changes : sizes) {
    const double apply = figures["apply " + std::to_string(changes)].median();
    const double floor = figures["floor " + std::to_string(changes)].median();
    std::printf("  %3d changes: apply / floor %6.2f   %6.2f ms per change   window share %.3f\n", changes,
                apply / floor, apply * 1000 / changes, apply / kApprovalWindowSeconds);
  }
  // What one more change costs between two sizes: flat when the cost per change does not grow.
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    const double more = figures["apply " + std::to_string(sizes[i])].median() -
                        figures["apply " + std::to_string(sizes[i - 1])].median();
    std::printf("  one more change from %d to %d: %.2f ms\n", sizes[i - 1], sizes[i],
                more * 1000 / (sizes[i] - sizes[i - 1]));
  }
  return 0;
}
