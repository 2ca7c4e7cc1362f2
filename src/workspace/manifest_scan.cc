#include "workspace/manifest_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "base/unicode.h"
#include "workspace/file_jobs.h"
#include "workspace/file_verification.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name as it stands in its folder, looked at again after its contents were read.
WorkspaceResult<void> unchangedName(FileSystem& fs, int folder, const std::string& name, const struct stat& looked) {
  const auto again = fs.fstatAt(folder, name, AT_SYMLINK_NOFOLLOW);
  if (!again || !sameObject(*again, looked)) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  return {};
}

// One step of a scan on the worker pool, kept in walk order for the merge: a file read on a
// worker, or a folder's name looked at again on the walk's thread once everything below it is read.
struct PendingFile {
  std::string path;
  struct stat looked {};
  std::optional<WorkspaceResult<DoATaskWorkspaceNativeManifestEntry>> entry;  // files only
  WorkspaceResult<void> unchanged;
  std::exception_ptr thrown;  // a seam that throws (a test's stop point) is rethrown on the caller
};

// A folder whose subtree has been walked, waiting until every job queued before it has finished.
struct FolderRecheck {
  PendingFile* step;
  std::shared_ptr<OwnedDescriptor> parent;  // none for the root, which the caller holds
  int parentDescriptor;
  std::string name;
  std::size_t afterJobs;  // the jobs queued before it
};

// The jobs of one scan in flight on the worker pool. The walk never has more than twice the
// thread count of reads queued, nor more than kMaxRechecks folders waiting to be looked at again,
// which bounds the open folders and read buffers. A folder is looked at again as soon as every
// read queued before it has finished, so no folder holds up the reads of the next one.
class HashJobs {
 public:
  static constexpr std::size_t kMaxRechecks = 64;

  HashJobs(FileSystem& fs, const HashWorkers& workers) : fs_(fs), workers_(workers), jobs_(workers) {}
  HashJobs(const HashJobs&) = delete;
  HashJobs& operator=(const HashJobs&) = delete;
  ~HashJobs() { jobs_.waitForAll(); }

  bool active() const { return workers_.parallel(); }
  std::size_t count() const { return fileCount_; }

  // Queues the read of one file; `folder` keeps its folder open until the job has looked again.
  void submit(const DoATaskWorkspaceRoot& root, std::shared_ptr<OwnedDescriptor> folder, std::string name,
              std::string path, const struct stat& looked);

  // Queues the second look at a folder's name, once its subtree has been walked. Fails with the
  // first failed look so far, and the walk stops there.
  WorkspaceResult<void> recheckFolder(std::shared_ptr<OwnedDescriptor> parent, int parentDescriptor, std::string name,
                                      std::string path, const struct stat& looked) {
    steps_.push_back(std::make_unique<PendingFile>(PendingFile{std::move(path), looked, std::nullopt, {}, nullptr}));
    rechecks_.push_back({steps_.back().get(), std::move(parent), parentDescriptor, std::move(name), submitted_});
    return recheckDueFolders(kMaxRechecks);
  }

  // Waits for every job and looks at every waiting folder again; the steps in walk order.
  std::vector<std::unique_ptr<PendingFile>>& finished() {
    (void)recheckDueFolders(0);
    jobs_.waitForAll();
    return steps_;
  }

  // Looks again at the folders whose reads have all finished, in walk order; first waits until no
  // more than `mostWaiting` are left waiting.
  WorkspaceResult<void> recheckDueFolders(std::size_t mostWaiting = kMaxRechecks) {
    while (!rechecks_.empty()) {
      FolderRecheck& next = rechecks_.front();
      const auto due = [&] { return finishedPrefix_ >= next.afterJobs; };
      if (rechecks_.size() > mostWaiting) {
        jobs_.waitUntil(due);
      } else if (!jobs_.isReady(due)) {
        break;
      }
      next.step->unchanged = unchangedName(fs_, next.parentDescriptor, next.name, next.step->looked);
      const bool failed = !next.step->unchanged;
      rechecks_.pop_front();
      if (failed) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
    }
    return {};
  }

 private:
  // Under the jobs' lock.
  void markFinished(std::size_t job) {
    finishedJobs_[job - finishedPrefix_] = true;
    while (!finishedJobs_.empty() && finishedJobs_.front()) {
      finishedJobs_.pop_front();
      ++finishedPrefix_;
    }
  }

  FileSystem& fs_;
  const HashWorkers& workers_;
  FileJobs jobs_;
  // Written by the walk only.
  std::vector<std::unique_ptr<PendingFile>> steps_;
  std::deque<FolderRecheck> rechecks_;
  std::size_t submitted_ = 0;
  std::size_t fileCount_ = 0;
  // Shared with the jobs, under their lock.
  std::size_t finishedPrefix_ = 0;  // jobs 0 .. finishedPrefix_ - 1 have all finished
  std::deque<bool> finishedJobs_;   // from finishedPrefix_ on
};

// Shared by every level of one walk.
struct WalkState {
  FileSystem& fs;
  const DoATaskWorkspaceRoot& root;
  const IgnoreSet& ignoring;
  ManifestMap result;
  std::unordered_set<std::string> caseKeys;
  std::int64_t totalBytes = 0;
  FileReadBuffer buffer;  // one for all the files read on the calling thread
  HashJobs& jobs;

  std::size_t entryCount() const { return result.size() + jobs.count(); }
};

bool opensToOthers(const struct stat& status) { return !satisfiesPrivateMode(status.st_mode); }

// The folder being walked: its descriptor, and the hold that keeps it open for hashing jobs (none
// for the root, which the caller holds for the whole scan).
struct Folder {
  int descriptor = -1;
  std::shared_ptr<OwnedDescriptor> hold;
};

WorkspaceResult<void> visit(WalkState& state, const Folder& folder, const std::string& folderPath);

WorkspaceResult<void> visitFolder(WalkState& state, const Folder& folder, const std::string& name,
                                  const std::string& path, const struct stat& looked) {
  if (state.root.privateModeRequired && opensToOthers(looked))
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  state.result.emplace(
      path, DoATaskWorkspaceNativeManifestEntry{path, std::string(Wire::kEntryKindDirectory), std::nullopt, 0, true});
  const auto opened = state.fs.openAt(folder.descriptor, name, kFolderOpenFlags, 0);
  if (!opened) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  Folder child{*opened, std::make_shared<OwnedDescriptor>(state.fs, *opened)};
  const auto held = state.fs.fstat(child.descriptor);
  if (!held || !S_ISDIR(held->st_mode) || !sameObject(*held, looked)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  // Mounted on after its name was looked at.
  if (auto mounted = requireRootMount(state.fs, state.root, child.descriptor); !mounted) return mounted;
  if (auto walked = visit(state, child, path); !walked) return walked;
  // The folder's name is looked at again only once everything below it has been read.
  if (state.jobs.active()) return state.jobs.recheckFolder(folder.hold, folder.descriptor, name, path, looked);
  return unchangedName(state.fs, folder.descriptor, name, looked);
}

// What is proven of a file once its content is read, before its name is looked at again: the
// size limit of the whole scan and the file's mode.
WorkspaceResult<void> admitContent(WalkState& state, const DoATaskWorkspaceNativeManifestEntry& entry,
                                   const struct stat& looked) {
  state.totalBytes += entry.byte_size;
  if (state.totalBytes > kMaxScanBytes) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  if (state.root.privateModeRequired && opensToOthers(looked)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return {};
}

WorkspaceResult<void> visitFile(WalkState& state, const Folder& folder, const std::string& name,
                                const std::string& path, const struct stat& looked) {
  if (!S_ISREG(looked.st_mode) || looked.st_nlink != 1) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (state.jobs.active()) {
    state.jobs.submit(state.root, folder.hold, name, path, looked);
    return state.jobs.recheckDueFolders();
  }
  auto entry = inspectFile(state.fs, path, state.root, state.buffer);
  if (!entry) return Failure(entry.error());
  if (auto admitted = admitContent(state, *entry, looked); !admitted) return admitted;
  if (auto unchanged = unchangedName(state.fs, folder.descriptor, name, looked); !unchanged) return unchanged;
  state.result.emplace(path, std::move(*entry));
  return {};
}

// The files read by jobs and the folders looked at again, taken in walk order as a one-thread scan
// takes them, then the walk's own answer: the scan fails with the first failure a one-thread scan
// would have met.
WorkspaceResult<void> mergeHashed(WalkState& state, WorkspaceResult<void> walked) {
  for (const std::unique_ptr<PendingFile>& step : state.jobs.finished()) {
    if (step->thrown) std::rethrow_exception(step->thrown);
    if (!step->entry) {
      if (!step->unchanged) return step->unchanged;
      continue;
    }
    if (!*step->entry) return Failure(step->entry->error());
    if (auto admitted = admitContent(state, **step->entry, step->looked); !admitted) return admitted;
    if (!step->unchanged) return step->unchanged;
    state.result.emplace(step->path, std::move(**step->entry));
  }
  return walked;
}

WorkspaceResult<void> visitName(WalkState& state, const Folder& folder, const std::string& folderPath,
                                const std::string& name) {
  // Names are never converted: a converted name would no longer open the entry it came from.
  if (!isValidUtf8(name) || !isNfc(name)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  const std::string path = folderPath.empty() ? name : folderPath + "/" + name;
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(path)) {
    return Failure(ProtocolFailure{std::string(ApplyProtocolReason::kPath)});
  }
  if (state.ignoring.contains(path)) return {};
  if (!state.caseKeys.insert(DoATaskWorkspaceApplyProtocol::caseCollisionKey(path)).second) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (state.entryCount() >= kMaxScanEntries) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  const auto looked = state.fs.fstatAt(folder.descriptor, name, AT_SYMLINK_NOFOLLOW);
  if (!looked || S_ISLNK(looked->st_mode) || static_cast<std::uint64_t>(looked->st_dev) != state.root.device) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  // A bind mount of the same file system shows the root's device: only its mount tells it apart.
  if (auto mounted = requireRootMountAt(state.fs, state.root, folder.descriptor, name); !mounted) return mounted;
  if (S_ISDIR(looked->st_mode)) return visitFolder(state, folder, name, path, *looked);
  return visitFile(state, folder, name, path, *looked);
}

// Depth first: a folder's entry, its whole subtree, then the next name of its parent.
WorkspaceResult<void> visit(WalkState& state, const Folder& folder, const std::string& folderPath) {
  auto names = directoryNames(state.fs, folder.descriptor);
  if (!names) return Failure(names.error());
  for (const std::string& name : *names) {
    if (auto visited = visitName(state, folder, folderPath, name); !visited) return visited;
  }
  return {};
}

void HashJobs::submit(const DoATaskWorkspaceRoot& root, std::shared_ptr<OwnedDescriptor> folder, std::string name,
                      std::string path, const struct stat& looked) {
  const std::size_t job = submitted_++;
  (void)jobs_.reserve([this] {
    finishedJobs_.push_back(false);
    return true;
  });
  ++fileCount_;
  steps_.push_back(std::make_unique<PendingFile>(PendingFile{std::move(path), looked, std::nullopt, {}, nullptr}));
  PendingFile* file = steps_.back().get();
  const int folderDescriptor = folder ? folder->get() : root.descriptor;
  jobs_.run(
      [this, &root, file, folderDescriptor, folder = std::move(folder),
       name = std::move(name)](FileReadBuffer& buffer) mutable {
        try {
          file->entry = inspectFile(fs_, file->path, root, buffer);
          if (*file->entry) file->unchanged = unchangedName(fs_, folderDescriptor, name, file->looked);
        } catch (...) {
          file->thrown = std::current_exception();
        }
        folder.reset();  // the last job of a folder closes it before the merge can begin
      },
      [this, job] { markFinished(job); });
}

}  // namespace

WorkspaceResult<std::vector<std::string>> directoryNames(FileSystem& fs, int descriptor) {
  auto listed = fs.listDirectory(descriptor);
  if (!listed) return Failure(posixFailure(listed.error()));
  std::vector<std::string> names;
  names.reserve(listed->size());
  for (DirectoryEntry& entry : *listed) names.push_back(std::move(entry.name));
  // std::string orders by unsigned bytes: for UTF-8 that is the order of the scalars.
  std::sort(names.begin(), names.end());
  return names;
}

WorkspaceResult<ManifestMap> scan(FileSystem& fs, const DoATaskWorkspaceRoot& root, const IgnoreSet& ignoring,
                                  const HashWorkers& workers) {
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  HashJobs jobs(fs, workers);
  WalkState state{fs, root, ignoring, {}, {}, 0, {}, jobs};
  auto walked = visit(state, Folder{root.descriptor, nullptr}, "");
  if (jobs.active()) walked = mergeHashed(state, std::move(walked));
  if (!walked) return Failure(walked.error());
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  return std::move(state.result);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
