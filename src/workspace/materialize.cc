#include "workspace/materialize.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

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

WorkspaceResult<void> copyFile(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& source,
                               const DoATaskWorkspaceRoot& stage, const DoATaskWorkspaceNativeManifestEntry& expected,
                               FileReadBuffer& buffer) {
  if (auto verified = verifyFile(fs, path, source, expected); !verified) return verified;
  auto input = openRelativeFile(fs, source, path, kSourceFlags, 0);
  if (!input) return Failure(input.error());
  const mode_t mode = stageFileMode(expected);
  auto output = openRelativeFile(fs, stage, path, kStageFileFlags, mode);
  if (!output) return Failure(output.error());

  const auto before = fs.fstat(input->get());
  if (!before || !S_ISREG(before->st_mode) || static_cast<std::uint64_t>(before->st_dev) != source.device ||
      before->st_nlink != 1) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  auto copied = streamCopy(fs, input->get(), output->get(), buffer);
  if (!copied) return Failure(copied.error());
  const auto& [sha256, total] = *copied;
  // Set again after writing, so the process's creation mask cannot have narrowed it.
  if (auto changed = fs.fchmod(output->get(), mode); !changed) return Failure(posixFailure(changed.error()));
  if (auto synced = fs.fsync(output->get()); !synced) return Failure(posixFailure(synced.error()));

  const auto after = fs.fstat(input->get());
  const auto written = fs.fstat(output->get());
  if (!after || !written) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  const bool sourceUnchanged = after->st_dev == before->st_dev && after->st_ino == before->st_ino &&
                               after->st_nlink == 1 && after->st_size == before->st_size &&
                               sameTime(after->st_mtim, before->st_mtim) && sameTime(after->st_ctim, before->st_ctim);
  const bool copyIsPrivateFile =
      S_ISREG(written->st_mode) && static_cast<std::uint64_t>(written->st_dev) == stage.device &&
      written->st_nlink == 1 && written->st_size == total && satisfiesPrivateMode(written->st_mode);
  if (!sourceUnchanged || !copyIsPrivateFile) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  if (!expected.sha256 || *expected.sha256 != sha256 || total != expected.byte_size ||
      ((before->st_mode & S_IXUSR) != 0) != expected.owner_executable) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  return {};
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

  FileReadBuffer buffer;  // one for every file of the copy
  for (const DoATaskWorkspaceNativeManifestEntry& entry : entries) {
    WorkspaceResult<void> copied = Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    if (entry.kind == Wire::kEntryKindDirectory) {
      copied = createFolder(fs, stage->root, entry.portable_path);
    } else if (entry.kind == Wire::kEntryKindFile) {
      copied = copyFile(fs, entry.portable_path, source->root, stage->root, entry, buffer);
    }
    if (!copied) return Failure(copied.error());
  }

  auto second = scan(fs, source->root, {}, workers);
  if (!second) return Failure(second.error());
  auto staged = scan(fs, stage->root, {}, workers);
  if (!staged) return Failure(staged.error());
  if (*first != *second || *first != *staged) return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  return entries;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
