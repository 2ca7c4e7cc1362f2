// The whole apply transaction on a real workspace: a change set of added, modified and deleted
// files in nested folders (new folders created, emptied folders removed), carried from a private
// stage into the workspace with journal, backups, proofs, final scans and cleanup. Set beside it:
//   - the fsync floor of the same change set: the number of fsyncs the protocol needs (counted on
//     the run itself) times one fsync measured on the same file system in the same run;
//   - the host's 10-second approval window, which the whole apply must fit in.
// Counters: fsyncs, written_MiB (every byte the apply writes: copies and journal versions),
// floor_ms, x_floor (apply time / floor), window_share (apply time / 10 s),
// fsync_ms (the measured single fsync), in_fsync_share (the part of the apply spent inside its own
// fsyncs, which grow with the journal's size).
//
// Beside it, the rollback of the same change set once every change is installed (the check after
// the last change fails): rollback time from that failure to the receipt, its fsyncs, and the same
// floor (counters rollback_ms, rollback_fsyncs, floor_ms, x_floor, attempt_ms for the whole attempt).
//
// Runs 10, 100 and 500 changes (500 is the most a command may carry), each with the proving scans
// hashing on one thread and on the pool the executable uses (one thread per core, at most eight).
// ZORVAT_APPLY_BENCH_LARGE=1 adds 2,000 changes, past the command's limit, to show how the cost grows
// (the journal holds at most 4,096 operations, so 5,000 changes cannot be journalled at all). Folders
// are made under $TMPDIR (or /tmp) and removed after each run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/timestamp.h"
#include "harness/apply_command.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/thread_worker_pool.h"
#include "workspace/apply_transaction.h"
#include "workspace/file_verification.h"
#include "workspace/snapshot_digest.h"
#include "workspace/wire.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;

constexpr double kApprovalWindowMillis = 10'000;

// Counts the fsyncs the apply makes and the bytes it writes, passing every call through.
class CountingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  SysStatus fsync(int fd) override {
    ++fsyncs;
    const auto start = std::chrono::steady_clock::now();
    SysStatus answer = FileSystemWrapper::fsync(fd);
    inFsync += std::chrono::steady_clock::now() - start;
    return answer;
  }
  SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override {
    SysResult<std::size_t> answer = FileSystemWrapper::write(fd, bytes);
    if (answer) written += *answer;
    return answer;
  }
  std::size_t fsyncs = 0;
  std::size_t written = 0;
  std::chrono::nanoseconds inFsync{0};
};

void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write " + path);
  }
  ::close(fd);
}

std::string contentFor(const std::string& tag, int i) {
  std::string text = tag + " " + std::to_string(i) + "\n";
  while (text.size() < 1024) text += "line of source text for the benchmark tree, number " + std::to_string(i) + "\n";
  return text;
}

// A workspace, its private stage and the command between them; removed at the end.
class ApplyTree {
 public:
  explicit ApplyTree(int changes) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-apply-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    ::chmod(path_.c_str(), 0700);
    build(changes);
  }
  ~ApplyTree() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }
  const DoATaskWorkspaceNativeCommand& command() const { return command_; }

 private:
  // Change i: added (in new nested folders), modified (in existing nested folders) or deleted (from
  // folders that end up empty and are removed), in turn; every modified folder keeps one
  // unchanged file.
  void build(int changes) {
    for (int i = 0; i < changes; ++i) {
      const std::string name = "file-" + std::to_string(i) + ".txt";
      switch (i % 3) {
        case 0:
          staged_["new-" + std::to_string(i % 7) + "/sub-" + std::to_string(i % 3) + "/" + name] = contentFor("new", i);
          break;
        case 1: {
          const std::string folder = "src-" + std::to_string(i % 10) + "/part-" + std::to_string((i / 10) % 5);
          baseline_[folder + "/" + name] = contentFor("old", i);
          staged_[folder + "/" + name] = contentFor("changed", i);
          baseline_[folder + "/keep.txt"] = staged_[folder + "/keep.txt"] = contentFor("keep", i % 50);
          break;
        }
        default:
          baseline_["gone-" + std::to_string(i % 5) + "/" + name] = contentFor("gone", i);
          break;
      }
    }
    ::mkdir(at("work").c_str(), 0755);
    ::mkdir(at("parent").c_str(), 0700);
    ::mkdir(at("parent/do-a-task-bench").c_str(), 0700);
    writeTree("work", baseline_);
    writeTree("parent/do-a-task-bench", staged_);
    fillCommand();
  }

  static std::set<std::string> foldersOf(const std::map<std::string, std::string>& files) {
    std::set<std::string> folders;
    for (const auto& [path, bytes] : files) {
      for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        folders.insert(path.substr(0, slash));
      }
    }
    return folders;
  }
  void writeTree(const std::string& top, const std::map<std::string, std::string>& files) const {
    for (const auto& folder : foldersOf(files)) ::mkdir(at(top + "/" + folder).c_str(), 0700);
    for (const auto& [path, bytes] : files) writeFile(at(top + "/" + path), bytes, 0600);
  }
  static std::vector<DoATaskWorkspaceNativeManifestEntry> manifest(const std::map<std::string, std::string>& files) {
    std::vector<DoATaskWorkspaceNativeManifestEntry> entries;
    for (const auto& folder : foldersOf(files)) entries.push_back({folder, "directory", std::nullopt, 0, true});
    for (const auto& [path, bytes] : files) {
      entries.push_back({path, "file", DoATaskWorkspaceApplyBroker::ContentDigest::of(bytes),
                         static_cast<std::int64_t>(bytes.size()), false});
    }
    return entries;
  }

  void fillCommand() {
    command_ =
        benchsupport::applyCommand(at("work"), at("parent/do-a-task-bench"), manifest(baseline_), manifest(staged_));
  }

  std::string path_;
  std::map<std::string, std::string> baseline_;
  std::map<std::string, std::string> staged_;
  DoATaskWorkspaceNativeCommand command_;
};

// One fsync on this file system, as the apply meets it: half on small freshly written files, half
// on the folder after a rename into it.
double measuredFsyncMillis() {
  ApplyTree scratch(1);
  const std::string folder = scratch.at("work");
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string bytes = contentFor("probe", 0);
  constexpr int kRounds = 100;
  std::chrono::nanoseconds spent{0};
  for (int i = 0; i < kRounds; ++i) {
    const std::string temporary = folder + "/.probe-" + std::to_string(i);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    auto start = std::chrono::steady_clock::now();
    ::fsync(fd);
    spent += std::chrono::steady_clock::now() - start;
    ::close(fd);
    ::rename(temporary.c_str(), (folder + "/probe-" + std::to_string(i)).c_str());
    start = std::chrono::steady_clock::now();
    ::fsync(folderFd);
    spent += std::chrono::steady_clock::now() - start;
  }
  ::close(folderFd);
  return std::chrono::duration<double, std::milli>(spent).count() / (2.0 * kRounds);
}

// The tree's three folders on descriptors, as the mode passes them, closed when it goes.
struct HeldFolders {
  explicit HeldFolders(const ApplyTree& tree)
      : source(::open(tree.at("work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        stage(::open(tree.at("parent/do-a-task-bench").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        parent(::open(tree.at("parent").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~HeldFolders() {
    ::close(source);
    ::close(stage);
    ::close(parent);
  }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // One apply of the tree's command through `fs`.
  WorkspaceResult<DoATaskWorkspaceNativeReceipt> apply(FileSystem& fs, const ApplyTree& tree,
                                                       const HashWorkers& workers) const {
    RealClock clock;
    return DoATaskWorkspaceApplyBroker::apply(fs, clock, tree.command(),
                                              [](const std::string&) -> WorkspaceResult<void> { return {}; },
                                              {.sourceDescriptor = source,
                                               .stageDescriptor = stage,
                                               .stagingParentDescriptor = parent,
                                               .workspaceGrantRevision = 1,
                                               .retainJournalAfterTerminal = false,
                                               .workers = workers});
  }

  int source;
  int stage;
  int parent;
};

void BM_ApplyBesideFsyncFloor(benchmark::State& state) {
  const int changes = static_cast<int>(state.range(0));
  // The second argument: the hashing threads of the proving scans (the executable uses one per
  // core, at most eight).
  const auto hashThreads = static_cast<std::size_t>(state.range(1));
  ThreadWorkerPool pool(hashThreads);
  double fsyncMillis = 0;
  double appliedMillis = 0;
  double inFsyncMillis = 0;
  std::size_t fsyncs = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ApplyTree tree(changes);
    CountingFileSystem fs(posixFileSystem());
    const HeldFolders folders(tree);
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const auto receipt = folders.apply(fs, tree, HashWorkers{&pool, hashThreads});
    appliedMillis += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    if (!receipt || receipt->status != Wire::kReceiptStatusApplied) {
      state.SkipWithError("the apply did not end applied");
      return;
    }
    fsyncs = fs.fsyncs;
    written = fs.written;
    inFsyncMillis += std::chrono::duration<double, std::milli>(fs.inFsync).count();
    // Measured right after each run, so that the floor meets the same disk and the same load.
    fsyncMillis += measuredFsyncMillis();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  const double perRun = appliedMillis / runs;
  fsyncMillis /= runs;
  const double floor = static_cast<double>(fsyncs) * fsyncMillis;
  state.counters["fsyncs"] = static_cast<double>(fsyncs);
  state.counters["written_MiB"] = static_cast<double>(written) / (1024.0 * 1024.0);
  state.counters["fsync_ms"] = fsyncMillis;
  state.counters["floor_ms"] = floor;
  state.counters["x_floor"] = perRun / floor;
  state.counters["window_share"] = perRun / kApprovalWindowMillis;
  state.counters["ms_per_change"] = perRun / changes;
  state.counters["in_fsync_share"] = inFsyncMillis / appliedMillis;
}

// Once the last change is in place, fails the first listing of a folder (the proof that follows
// the changes), so that every change is rolled back; counts what the rollback does from there.
class RollbackFileSystem final : public FileSystemWrapper {
 public:
  RollbackFileSystem(FileSystem& target, int changes) : FileSystemWrapper(target), changes_(changes) {}
  SysStatus renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) override {
    SysStatus answer = FileSystemWrapper::renameAt(fromDir, from, toDir, to, flags);
    if (!armed_ && isChangeRename(from, to) && ++renamed_ == changes_) {
      armed_ = true;
      armedAt = std::chrono::steady_clock::now();
    }
    return answer;
  }
  SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd) override {
    if (armed_ && !failed_) {
      failed_ = true;
      return Failure(SystemError{"listdir", EIO});
    }
    return FileSystemWrapper::listDirectory(dirFd);
  }
  SysStatus fsync(int fd) override {
    if (failed_) ++rollbackFsyncs;
    return FileSystemWrapper::fsync(fd);
  }
  std::size_t rollbackFsyncs = 0;
  std::chrono::steady_clock::time_point armedAt;

 private:
  static bool isChangeRename(const std::string& from, const std::string& to) {
    for (const char* kind : {"-new-", "-swap-", "-deleted-"}) {
      if (from.find(kind) != std::string::npos || to.find(kind) != std::string::npos) return true;
    }
    return false;
  }
  int changes_;
  int renamed_ = 0;
  bool armed_ = false;
  bool failed_ = false;
};

// Every change of the set installed, then all of them rolled back from the undo log (last to
// first, each restore synced, the journal rewritten as it goes), the attempt ending reverted.

// The rollback is timed from the failure to the receipt, beside its own fsync floor.
void BM_RollbackBesideFsyncFloor(benchmark::State& state) {
  const int changes = static_cast<int>(state.range(0));
  double fsyncMillis = 0;
  double rollbackMillis = 0;
  double wholeMillis = 0;
  std::size_t fsyncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ApplyTree tree(changes);
    RollbackFileSystem fs(posixFileSystem(), changes);
    const HeldFolders folders(tree);
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const auto receipt = folders.apply(fs, tree, {});
    const auto end = std::chrono::steady_clock::now();

    state.PauseTiming();
    if (!receipt || receipt->status != Wire::kReceiptStatusReverted || receipt->reverted_change_count != changes) {
      state.SkipWithError("the attempt did not end reverted with every change undone");
      return;
    }
    wholeMillis += std::chrono::duration<double, std::milli>(end - start).count();
    rollbackMillis += std::chrono::duration<double, std::milli>(end - fs.armedAt).count();
    fsyncs = fs.rollbackFsyncs;
    fsyncMillis += measuredFsyncMillis();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  const double perRun = rollbackMillis / runs;
  fsyncMillis /= runs;
  const double floor = static_cast<double>(fsyncs) * fsyncMillis;
  state.counters["rollback_fsyncs"] = static_cast<double>(fsyncs);
  state.counters["rollback_ms"] = perRun;
  state.counters["attempt_ms"] = wholeMillis / runs;
  state.counters["fsync_ms"] = fsyncMillis;
  state.counters["floor_ms"] = floor;
  state.counters["x_floor"] = perRun / floor;
}

}  // namespace

int main(int argc, char** argv) {
  auto* bench = benchmark::RegisterBenchmark("BM_ApplyBesideFsyncFloor", BM_ApplyBesideFsyncFloor);
  const auto threads =
      static_cast<std::int64_t>(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxHashThreads));
  for (const std::int64_t changes : {10, 100, 500}) bench->Args({changes, 1})->Args({changes, threads});
  bench->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  auto* rollback = benchmark::RegisterBenchmark("BM_RollbackBesideFsyncFloor", BM_RollbackBesideFsyncFloor);
  for (const std::int64_t changes : {10, 100, 500}) rollback->Arg(changes);
  rollback->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  const char* large = std::getenv("ZORVAT_APPLY_BENCH_LARGE");
  if (large != nullptr && std::string(large) == "1") bench->Args({2'000, threads});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
