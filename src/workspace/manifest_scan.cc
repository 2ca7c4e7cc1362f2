#include "workspace/manifest_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/unicode.h"
#include "workspace/file_verification.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// A file handed to a hashing job: read on a worker, merged in walk order.
struct PendingFile {
  std::string path;
  struct stat looked {};
  std::optional<WorkspaceResult<DoATaskWorkspaceNativeManifestEntry>> entry;
  WorkspaceResult<void> unchanged;
  std::exception_ptr thrown;  // a seam that throws (a test's stop point) is rethrown on the caller
};

// The jobs of one scan in flight on the worker pool. The walk never has more than twice the
// thread count queued, which bounds the open folders and read buffers.
class HashJobs {
 public:
  explicit HashJobs(const HashWorkers& workers) : workers_(workers) {}
  HashJobs(const HashJobs&) = delete;
  HashJobs& operator=(const HashJobs&) = delete;
  ~HashJobs() { waitForAll(); }

  bool active() const { return workers_.parallel(); }
  std::size_t count() const { return files_.size(); }

  // Queues the read of one file; `folder` keeps its folder open until the job has looked again.
  void submit(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::shared_ptr<OwnedDescriptor> folder,
              std::string name, std::string path, const struct stat& looked);

  // Waits for every job; the files in walk order.
  std::vector<std::unique_ptr<PendingFile>>& finished() {
    waitForAll();
    return files_;
  }

  // Returns once every file queued so far has been read and looked at again.
  void waitForAll() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return inFlight_ == 0; });
  }

  std::unique_ptr<FileReadBuffer> takeBuffer() {
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return std::make_unique<FileReadBuffer>();
    auto buffer = std::move(buffers_.back());
    buffers_.pop_back();
    return buffer;
  }

  void finish(std::unique_ptr<FileReadBuffer> buffer) {
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(buffer));
    --inFlight_;
    done_.notify_all();
  }


 private:
  const HashWorkers& workers_;
  std::vector<std::unique_ptr<PendingFile>> files_;  // written by the walk only
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t inFlight_ = 0;
  std::vector<std::unique_ptr<FileReadBuffer>> buffers_;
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

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool opensToOthers(const struct stat& status) { return !satisfiesPrivateMode(status.st_mode); }

// The name as it stands in its folder, looked at again after its contents were read.
WorkspaceResult<void> unchangedName(FileSystem& fs, int folder, const std::string& name, const struct stat& looked) {
  const auto again = fs.fstatAt(folder, name, AT_SYMLINK_NOFOLLOW);
  if (!again || !sameObject(*again, looked)) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  return {};
}

// The folder being walked: its descriptor, and the hold that keeps it open for hashing jobs (none
// for the root, which the caller holds for the whole scan).
struct Folder {
  int descriptor = -1;
  std::shared_ptr<OwnedDescriptor> hold;
};

WorkspaceResult<void> visit(WalkState& state, const Folder& folder, const std::string& folderPath);

WorkspaceResult<void> visitFolder(WalkState& state, const Folder& folder, const std::string& name,
                                  const std::string& path, const struct stat& looked) {
  if (state.root.privateModeRequired && opensToOthers(looked)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  state.result.emplace(path, DoATaskWorkspaceNativeManifestEntry{path, std::string(Wire::kEntryKindDirectory),
                                                                 std::nullopt, 0, true});
  const auto opened = state.fs.openAt(folder.descriptor, name, kFolderOpenFlags, 0);
  if (!opened) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  Folder child{*opened, std::make_shared<OwnedDescriptor>(state.fs, *opened)};
  const auto held = state.fs.fstat(child.descriptor);
  if (!held || !S_ISDIR(held->st_mode) || !sameObject(*held, looked)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (auto walked = visit(state, child, path); !walked) return walked;
  // The folder's name is looked at again only once everything below it has been read.
  if (state.jobs.active()) state.jobs.waitForAll();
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
    state.jobs.submit(state.fs, state.root, folder.hold, name, path, looked);
    return {};
  }
  auto entry = inspectFile(state.fs, path, state.root, state.buffer);
  if (!entry) return Failure(entry.error());
  if (auto admitted = admitContent(state, *entry, looked); !admitted) return admitted;
  if (auto unchanged = unchangedName(state.fs, folder.descriptor, name, looked); !unchanged) return unchanged;
  state.result.emplace(path, std::move(*entry));
  return {};
}

// The files read by jobs, taken in walk order as visitFile takes them, then the walk's own answer:
// the scan fails with the first failure a one-thread scan would have met.
WorkspaceResult<void> mergeHashed(WalkState& state, WorkspaceResult<void> walked) {
  for (const std::unique_ptr<PendingFile>& file : state.jobs.finished()) {
    if (file->thrown) std::rethrow_exception(file->thrown);
    if (!*file->entry) return Failure(file->entry->error());
    if (auto admitted = admitContent(state, **file->entry, file->looked); !admitted) return admitted;
    if (!file->unchanged) return file->unchanged;
    state.result.emplace(file->path, std::move(**file->entry));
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

void HashJobs::submit(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::shared_ptr<OwnedDescriptor> folder,
                      std::string name, std::string path, const struct stat& looked) {
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return inFlight_ < 2 * workers_.threads; });
    ++inFlight_;
  }
  files_.push_back(std::make_unique<PendingFile>(PendingFile{std::move(path), looked, std::nullopt, {}, nullptr}));
  PendingFile* file = files_.back().get();
  const int folderDescriptor = folder ? folder->get() : root.descriptor;
  workers_.pool->submit([this, &fs, &root, file, folderDescriptor, folder = std::move(folder),
                         name = std::move(name)]() mutable {
    auto buffer = takeBuffer();
    try {
      file->entry = inspectFile(fs, file->path, root, *buffer);
      if (*file->entry) file->unchanged = unchangedName(fs, folderDescriptor, name, file->looked);
    } catch (...) {
      file->thrown = std::current_exception();
    }
    folder.reset();  // the last job of a folder closes it before the merge can begin
    finish(std::move(buffer));
  });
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
  HashJobs jobs(workers);
  WalkState state{fs, root, ignoring, {}, {}, 0, {}, jobs};
  auto walked = visit(state, Folder{root.descriptor, nullptr}, "");
  if (jobs.active()) walked = mergeHashed(state, std::move(walked));
  if (!walked) return Failure(walked.error());
  if (auto held = verifyRoot(fs, root); !held) return Failure(held.error());
  return std::move(state.result);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
