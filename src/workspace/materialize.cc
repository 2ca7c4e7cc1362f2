#include "workspace/materialize.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "workspace/file_jobs.h"
#include "workspace/file_verification.h"
#include "workspace/held_inherited_root.h"
#include "workspace/manifest_scan.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {
namespace {

// O_NONBLOCK: a FIFO put under the file's name after it was verified must not stall the open; on
// a regular file it changes nothing.
constexpr int kSourceFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr int kStageFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kStageFolderMode = 0700;
// Files copied by one job of the pool: enough for one flush to carry the data of several, few
// enough that the open descriptors of every job in flight stay far below the usual limit.
constexpr std::size_t kFilesPerJob = 8;

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

mode_t stageFileMode(const DoATaskWorkspaceNativeManifestEntry& entry) { return entry.owner_executable ? 0700 : 0600; }

// The stage must hold nothing at all; the first name found is enough to refuse it.
WorkspaceResult<void> requireEmpty(FileSystem& fs, const DoATaskWorkspaceRoot& stage) {
  if (auto held = verifyRoot(fs, stage); !held) return held;
  auto names = directoryNames(fs, stage.descriptor);
  if (!names) return Failure(names.error());
  if (!names->empty()) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  return verifyRoot(fs, stage);
}

WorkspaceResult<void> createFolder(FileSystem& fs, const DoATaskWorkspaceRoot& stage, const std::string& path) {
  if (auto made = mkdirRelative(fs, stage, path, kStageFolderMode); !made) return made;
  auto status = statRelative(fs, stage, path);
  if (!status) return Failure(status.error());
  if (!S_ISDIR(status->st_mode) || static_cast<std::uint64_t>(status->st_dev) != stage.device ||
      !satisfiesPrivateMode(status->st_mode)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return {};
}

// Streams the source into the stage file, hashing what was read; answers digest and total.
WorkspaceResult<std::pair<std::string, std::int64_t>> streamCopy(FileSystem& fs, int source, int target,
                                                                 FileReadBuffer& buffer) {
  ContentDigest digest;
  std::int64_t total = 0;
  for (;;) {
    auto count = fs.read(source, buffer.bytes());
    if (!count && count.error().code == EINTR) continue;
    if (!count) return Failure(posixFailure(count.error()));
    if (*count == 0) break;
    total += static_cast<std::int64_t>(*count);
    if (total > kMaxFileBytes) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    const auto chunk = buffer.bytes().first(*count);
    if (auto written = writeAll(fs, target, chunk); !written) return Failure(written.error());
    digest.update(chunk);
  }
  return std::pair{digest.finishHex(), total};
}

// A copy written and not yet flushed: both files held open for the proof that follows the flush.
struct WrittenCopy {
  OwnedDescriptor input;
  OwnedDescriptor output;
  struct stat before {};
  std::string sha256;
  std::int64_t total = 0;
};

// One read of the source serves both the copy and the proof: the digest of the bytes copied must
// be the scanned one, and the source must look the same before and after, so the copy is the
// scanned file. A source that is no longer a single-link regular file is refused before its copy
// is created.
WorkspaceResult<WrittenCopy> writeCopy(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& source,
                                       const DoATaskWorkspaceRoot& stage,
                                       const DoATaskWorkspaceNativeManifestEntry& expected, FileReadBuffer& buffer) {
  WrittenCopy copy;
  auto input = openRelativeFile(fs, source, path, kSourceFlags, 0);
  if (!input) return Failure(input.error());
  copy.input = std::move(*input);
  const auto before = fs.fstat(copy.input.get());
  if (!before || !S_ISREG(before->st_mode) || static_cast<std::uint64_t>(before->st_dev) != source.device ||
      before->st_nlink != 1) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (before->st_size != expected.byte_size || ((before->st_mode & S_IXUSR) != 0) != expected.owner_executable) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  copy.before = *before;
  const mode_t mode = stageFileMode(expected);
  auto output = openRelativeFile(fs, stage, path, kStageFileFlags, mode);
  if (!output) return Failure(output.error());
  copy.output = std::move(*output);

  auto copied = streamCopy(fs, copy.input.get(), copy.output.get(), buffer);
  if (!copied) return Failure(copied.error());
  std::tie(copy.sha256, copy.total) = std::move(*copied);
  // Set again after writing, so the process's creation mask cannot have narrowed it.
  if (auto changed = fs.fchmod(copy.output.get(), mode); !changed) return Failure(posixFailure(changed.error()));
  return copy;
}

// Flushes the copy, then proves it is the scanned file: the source looks as it did before the
// read, and the copy is a private file of the bytes read, whose digest is the scanned one.
WorkspaceResult<void> flushAndProve(FileSystem& fs, WrittenCopy& copy, const DoATaskWorkspaceRoot& stage,
                                    const DoATaskWorkspaceNativeManifestEntry& expected) {
  if (auto synced = fs.fsync(copy.output.get()); !synced) return Failure(posixFailure(synced.error()));
  const auto after = fs.fstat(copy.input.get());
  const auto written = fs.fstat(copy.output.get());
  if (!after || !written) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  const struct stat& before = copy.before;
  const bool sourceUnchanged = after->st_dev == before.st_dev && after->st_ino == before.st_ino &&
                               after->st_nlink == 1 && after->st_size == before.st_size &&
                               sameTime(after->st_mtim, before.st_mtim) && sameTime(after->st_ctim, before.st_ctim);
  const bool copyIsPrivateFile =
      S_ISREG(written->st_mode) && static_cast<std::uint64_t>(written->st_dev) == stage.device &&
      written->st_nlink == 1 && written->st_size == copy.total && satisfiesPrivateMode(written->st_mode);
  if (!sourceUnchanged || !copyIsPrivateFile) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  if (!expected.sha256 || *expected.sha256 != copy.sha256 || copy.total != expected.byte_size) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  return {};
}

WorkspaceResult<void> copyFile(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& source,
                               const DoATaskWorkspaceRoot& stage, const DoATaskWorkspaceNativeManifestEntry& expected,
                               FileReadBuffer& buffer) {
  auto copy = writeCopy(fs, path, source, stage, expected, buffer);
  if (!copy) return Failure(copy.error());
  return flushAndProve(fs, *copy, stage, expected);
}

// A run of files next to each other in walk order, copied by one job: every copy is written first
// and then flushed in turn, so the first flush commits the others' data with it and theirs find
// little left to do. Fails with the first failure in walk order; a copy after a failed one is not
// started.
WorkspaceResult<void> copyBatch(FileSystem& fs, std::span<const DoATaskWorkspaceNativeManifestEntry* const> batch,
                                const DoATaskWorkspaceRoot& source, const DoATaskWorkspaceRoot& stage,
                                FileReadBuffer& buffer) {
  std::vector<WrittenCopy> written;
  written.reserve(batch.size());
  WorkspaceResult<void> stopped;
  for (const DoATaskWorkspaceNativeManifestEntry* entry : batch) {
    auto copy = writeCopy(fs, entry->portable_path, source, stage, *entry, buffer);
    if (!copy) {
      stopped = Failure(copy.error());
      break;
    }
    written.push_back(std::move(*copy));
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (auto proven = flushAndProve(fs, written[i], stage, *batch[i]); !proven) return proven;
  }
  return stopped;
}

// The file copies of one materialise on the worker pool. Each job copies and flushes one file, so
// the flushes of many files are in flight together and the file system commits them together. At
// most twice the thread count are queued, which bounds the open files and read buffers. The walk
// stops submitting at the first failure it learns of; the answer is the failure of the first file
// in walk order, as a copy on one thread would have met it.
class CopyJobs {
 public:
  using Copy = std::function<WorkspaceResult<void>(FileReadBuffer&)>;

  explicit CopyJobs(const HashWorkers& workers) : jobs_(workers) {}
  CopyJobs(const CopyJobs&) = delete;
  CopyJobs& operator=(const CopyJobs&) = delete;
  ~CopyJobs() { jobs_.waitForAll(); }

  // False once a job has failed: nothing more is worth starting.
  bool submit(Copy copy) {
    Slot* slot = nullptr;
    const bool admitted = jobs_.reserve([&] {
      if (failed_) return false;
      slot = &slots_.emplace_back();
      return true;
    });
    if (!admitted) return false;
    // The job writes only its own slot; the walk reads the slots once every job has finished.
    jobs_.run(
        [slot, copy = std::move(copy)](FileReadBuffer& buffer) {
          try {
            slot->result = copy(buffer);
          } catch (...) {
            slot->thrown = std::current_exception();
          }
        },
        [this, slot] { failed_ = failed_ || !slot->result || slot->thrown != nullptr; });
    return true;
  }

  // Waits for every job: the first failure in walk order, or success.
  WorkspaceResult<void> finish() {
    jobs_.waitForAll();
    for (Slot& slot : slots_) {
      if (slot.thrown) std::rethrow_exception(slot.thrown);
      if (!slot.result) return Failure(slot.result.error());
    }
    return {};
  }

 private:
  struct Slot {
    WorkspaceResult<void> result;
    std::exception_ptr thrown;
  };

  FileJobs jobs_;
  bool failed_ = false;     // under the jobs' lock
  std::deque<Slot> slots_;  // in walk order; a deque keeps each slot where its job writes it
};

// Folders are made on the calling thread in walk order, so a folder exists before any job copies
// into it; files are copied there too with one thread, or in runs of kFilesPerJob as jobs of the
// pool.
WorkspaceResult<void> copyEntries(FileSystem& fs, const std::vector<DoATaskWorkspaceNativeManifestEntry>& entries,
                                  const DoATaskWorkspaceRoot& source, const DoATaskWorkspaceRoot& stage,
                                  const HashWorkers& workers) {
  std::optional<CopyJobs> jobs;
  if (workers.parallel()) jobs.emplace(workers);
  FileReadBuffer buffer;  // one for every file copied on the calling thread
  std::vector<const DoATaskWorkspaceNativeManifestEntry*> batch;
  const auto submitBatch = [&] {
    if (batch.empty()) return true;
    auto files = std::make_shared<std::vector<const DoATaskWorkspaceNativeManifestEntry*>>(std::move(batch));
    batch.clear();
    return jobs->submit(
        [&fs, &source, &stage, files](FileReadBuffer& own) { return copyBatch(fs, *files, source, stage, own); });
  };
  WorkspaceResult<void> walked;
  for (const DoATaskWorkspaceNativeManifestEntry& entry : entries) {
    if (entry.kind == Wire::kEntryKindDirectory) {
      walked = createFolder(fs, stage, entry.portable_path);
    } else if (entry.kind != Wire::kEntryKindFile) {
      walked = Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    } else if (!jobs) {
      walked = copyFile(fs, entry.portable_path, source, stage, entry, buffer);
    } else {
      batch.push_back(&entry);
      if (batch.size() == kFilesPerJob && !submitBatch()) break;
    }
    if (!walked) break;
  }
  if (!jobs) return walked;
  // What the walk stopped at comes after every file queued so far; the files gathered before it
  // are still copied, as one thread would have copied them before meeting it.
  (void)submitBatch();
  // A file queued before the walk's own failure failed first in walk order when it failed at all.
  if (auto copied = jobs->finish(); !copied) return copied;
  return walked;
}

std::vector<DoATaskWorkspaceNativeManifestEntry> sortedEntries(const ManifestMap& manifest) {
  std::vector<DoATaskWorkspaceNativeManifestEntry> entries;
  entries.reserve(manifest.size());
  for (const auto& [path, entry] : manifest) entries.push_back(entry);
  // Paths are NFC, and std::string compares unsigned bytes: for UTF-8 that is the order of the
  // scalars, and a folder comes before everything below it.
  std::sort(entries.begin(), entries.end(),
            [](const DoATaskWorkspaceNativeManifestEntry& a, const DoATaskWorkspaceNativeManifestEntry& b) {
              return a.portable_path < b.portable_path;
            });
  return entries;
}

}  // namespace

WorkspaceResult<void> copyMaterializedFile(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& source,
                                           const DoATaskWorkspaceRoot& stage,
                                           const DoATaskWorkspaceNativeManifestEntry& expected) {
  FileReadBuffer buffer;
  return copyFile(fs, path, source, stage, expected, buffer);
}

WorkspaceResult<std::vector<DoATaskWorkspaceNativeManifestEntry>> materialize(FileSystem& fs,
                                                                              int inheritedSourceDescriptor,
                                                                              int inheritedStageDescriptor,
                                                                              const HashWorkers& workers) {
  auto source = holdInheritedRoot(fs, inheritedSourceDescriptor, false);
  if (!source) return Failure(source.error());
  auto stage = holdInheritedRoot(fs, inheritedStageDescriptor, true);
  if (!stage) return Failure(stage.error());
  if (source->root.device == stage->root.device && source->root.inode == stage->root.inode) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (auto empty = requireEmpty(fs, stage->root); !empty) return Failure(empty.error());

  auto first = scan(fs, source->root, {}, workers);
  if (!first) return Failure(first.error());
  std::vector<DoATaskWorkspaceNativeManifestEntry> entries = sortedEntries(*first);

  if (auto copied = copyEntries(fs, entries, source->root, stage->root, workers); !copied) {
    return Failure(copied.error());
  }

  auto second = scan(fs, source->root, {}, workers);
  if (!second) return Failure(second.error());
  auto staged = scan(fs, stage->root, {}, workers);
  if (!staged) return Failure(staged.error());
  if (*first != *second || *first != *staged) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  return entries;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
