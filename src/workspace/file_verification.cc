/*
 * Proves files against manifest entries and recorded identities, and copies a staged file into a
 * temporary beside its destination. A proof hashes through an open descriptor between two fstat
 * calls, so a change made during the read shows up as a difference. inspectFile builds an entry
 * from what is on disk and verifyFile compares it, while verifyCleanupBackupDescriptor makes the
 * stricter proof on a descriptor its caller already holds. copyStagedFile depends on its order:
 * check the stage, record the operation, create the temporary, then write and prove it. Errors
 * come back as results, and mismatches are refused, not repaired.
 */
#include "workspace/file_verification.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <utility>

#include "base/digest.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

namespace {

// O_NONBLOCK: a FIFO or device planted under a file's name must not stall the open; on a regular
// file it changes nothing.
constexpr int kReadExistingFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// O_EXCL makes the open fail when anything already has the name, a symbolic link included, so the
// copy cannot write into a file it did not create.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// The length is given because a plain literal would end at the NUL. The prefix is hashed ahead of
// the content, so these digests differ from a hash of the bare bytes and compare only with others
// made the same way.
constexpr std::string_view kDigestPrefix{"file\0", 5};

// `total` counts the bytes really read, so callers can hold it against st_size and the manifest
// instead of relying on either alone.
struct Streamed {
  std::string sha256;
  std::int64_t total = 0;
};

ProcessOwner processOwner(FileSystem& fs) { return {fs.realUserId(), fs.realGroupId()}; }

// A second hard link would let the content change through another name, and another device means
// the path has left the root's file system, so both are refused.
bool isSingleLinkRegularOn(const struct stat& status, std::uint64_t device) {
  return S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == device && status.st_nlink == 1;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The two looks around a read agree: same object, same size, untouched in between.
bool unchangedBetween(const struct stat& first, const struct stat& second) {
  // ctime is compared as well because mtime can be set back by a caller, and doing so moves ctime.
  // The link count is not compared here, so callers check it themselves.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino && first.st_size == second.st_size &&
         sameTime(first.st_mtim, second.st_mtim) && sameTime(first.st_ctim, second.st_ctim);
}

// Both ids must match: a file that took a different group from its folder is refused even when the
// user is right.
bool ownedByProcess(const struct stat& status, ProcessOwner owner) {
  return status.st_uid == owner.uid && status.st_gid == owner.gid;
}

// One read; an interrupted one is made again.
SysResult<std::size_t> readSome(FileSystem& fs, int fd, std::span<std::byte> buffer) {
  for (;;) {
    auto count = fs.read(fd, buffer);
    if (count || count.error().code != EINTR) return count;
  }
}

// Digest of the bytes from the descriptor's position to its end. A read error is its POSIX error;
// more than maxFileBytes is `tooLarge`.
WorkspaceResult<Streamed> streamDigest(FileSystem& fs, int fd, FileReadBuffer& buffer, EngineFailure tooLarge) {
  ContentDigest digest;
  Streamed streamed;
  for (;;) {
    auto count = readSome(fs, fd, buffer.bytes());
    if (!count) return Failure(posixFailure(count.error()));
    if (*count == 0) break;
    digest.update(buffer.bytes().first(*count));
    streamed.total += static_cast<std::int64_t>(*count);
    // The limit is tested after each chunk, so a file of exactly kMaxFileBytes passes and one that
    // keeps growing is stopped at most one buffer past it.
    if (streamed.total > kMaxFileBytes) return Failure(std::move(tooLarge));
  }
  streamed.sha256 = digest.finishHex();
  return streamed;
}

// Back to the first byte through the seam, so a proof reads the whole file whatever an earlier read
// left the descriptor's offset at.
bool rewindToStart(FileSystem& fs, int fd) {
  const SysResult<off_t> offset = fs.seek(fd, 0, SEEK_SET);
  return offset && *offset == 0;
}

// The copy after its temporary is created: content, mode, flush, and the proof of what was written.
WorkspaceResult<DoATaskWorkspaceApplyRegularBackupIdentity> writeTemporary(
    FileSystem& fs, int staged, int temporary, mode_t mode, const DoATaskWorkspaceRoot& destinationRoot,
    const DoATaskWorkspaceNativeManifestEntry& expected) {
  // The digest is taken from the same chunks that are written, so it vouches for the bytes copied
  // and not for an earlier look at the stage.
  FileReadBuffer buffer;
  ContentDigest digest;
  std::int64_t total = 0;
  for (;;) {
    auto count = readSome(fs, staged, buffer.bytes());
    if (!count) return Failure(posixFailure(count.error()));
    if (*count == 0) break;
    const auto chunk = buffer.bytes().first(*count);
    if (auto written = writeAll(fs, temporary, chunk); !written) return Failure(written.error());
    digest.update(chunk);
    total += static_cast<std::int64_t>(*count);
    if (total > kMaxFileBytes) return Failure(DoATaskWorkspaceApplyBrokerError::stageChanged);
  }
  // Set again after writing, so the process's creation mask cannot have narrowed it.
  if (auto changed = fs.fchmod(temporary, mode); !changed) return Failure(posixFailure(changed.error()));
  // The flush follows fchmod so that it covers the mode as well as the content, and an identity is
  // handed out only after it succeeds.
  if (auto synced = fs.fsync(temporary); !synced) return Failure(posixFailure(synced.error()));
  // An entry without a digest is refused, since there would be nothing to prove the copy against.
  if (!expected.sha256 || *expected.sha256 != digest.finishHex() || total != expected.byte_size) {
    return Failure(DoATaskWorkspaceApplyBrokerError::stageChanged);
  }
  // Looks at the temporary itself: a size other than `total`, an extra link or a foreign owner
  // means that something besides this copy touched it.
  const auto written = fs.fstat(temporary);
  if (!written || !isSingleLinkRegularOn(*written, destinationRoot.device) ||
      !ownedByProcess(*written, processOwner(fs)) || written->st_size != total) {
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  }
  return DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(*written, processOwner(fs));
}

}  // namespace

// Continues after short writes: if 10 bytes are given and 4 are taken, the next round offers the
// remaining 6. An empty span succeeds without a system call.
WorkspaceResult<void> writeAll(FileSystem& fs, int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = fs.write(fd, bytes);
    if (!written && written.error().code == EINTR) continue;
    if (!written) return Failure(posixFailure(written.error()));
    // A write that takes nothing would repeat forever, so it is reported as an I/O error.
    if (*written == 0) return Failure(PosixFailure{EIO});
    bytes = bytes.subspan(*written);
  }
  return {};
}

// --- Content digest ---

ContentDigest::ContentDigest() { stream_.update(kDigestPrefix); }

void ContentDigest::update(std::span<const std::byte> bytes) {
  stream_.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ContentDigest::finishHex() { return hexLower(stream_.finish()); }

// Goes through the same prefix as the streamed digests, so the result can be compared with a
// file's.
std::string ContentDigest::of(std::string_view bytes) {
  ContentDigest digest;
  digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return digest.finishHex();
}

// --- Inspection and verification ---

WorkspaceResult<DoATaskWorkspaceNativeManifestEntry> inspectFile(FileSystem& fs, std::string_view path,
                                                                 const DoATaskWorkspaceRoot& root) {
  FileReadBuffer buffer;
  return inspectFile(fs, path, root, buffer);
}

// The caller's buffer is overwritten, so concurrent calls each need their own. The entry describes
// the file as found; comparing it is left to the caller.
WorkspaceResult<DoATaskWorkspaceNativeManifestEntry> inspectFile(FileSystem& fs, std::string_view path,
                                                                 const DoATaskWorkspaceRoot& root,
                                                                 FileReadBuffer& buffer) {
  const std::string relative = portable(root, path);
  auto opened = openRelativeFile(fs, root, relative, kReadExistingFlags, 0);
  if (!opened) return Failure(opened.error());
  const auto first = fs.fstat(opened->get());
  // Checked before the first read, because the non-blocking open may have succeeded on a FIFO or a
  // device.
  if (!first || !isSingleLinkRegularOn(*first, root.device))
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  auto content = streamDigest(fs, opened->get(), buffer, DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  if (!content) return Failure(content.error());
  const auto second = fs.fstat(opened->get());
  // Comparing `total` with the size catches a read that ended early or ran long although both
  // looks agree.
  if (!second || !unchangedBetween(*first, *second) || second->st_nlink != 1 || content->total != second->st_size) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  DoATaskWorkspaceNativeManifestEntry entry;
  entry.portable_path = relative;
  entry.kind = std::string(Wire::kEntryKindFile);
  entry.sha256 = std::move(content->sha256);
  entry.byte_size = content->total;
  // Only the owner's execute bit is kept: 0755 gives true, 0644 gives false, and the other
  // permission bits do not reach the entry.
  entry.owner_executable = (first->st_mode & S_IXUSR) != 0;
  return entry;
}

WorkspaceResult<void> verifyFile(FileSystem& fs, std::string_view path, const DoATaskWorkspaceRoot& root,
                                 const DoATaskWorkspaceNativeManifestEntry& expected) {
  auto found = inspectFile(fs, path, root);
  if (!found) return Failure(found.error());
  // The path and kind are not compared. An expected entry without a digest fails, because the
  // inspected one carries a digest.
  if (found->sha256 != expected.sha256 || found->byte_size != expected.byte_size ||
      found->owner_executable != expected.owner_executable) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  return {};
}

// Answers applyFailed for every refusal, read errors included, so the errno is not passed on. On
// success the descriptor is left at the end of the file.
WorkspaceResult<struct stat> verifyCleanupBackupDescriptor(FileSystem& fs, int descriptor,
                                                           const DoATaskWorkspaceRoot& root,
                                                           const DoATaskWorkspaceNativeManifestEntry& expected,
                                                           const DoATaskWorkspaceApplyRegularBackupIdentity& identity) {
  const auto first = fs.fstat(descriptor);
  // The metadata tests come first and the rewind last, so a file that already fails them is
  // neither repositioned nor hashed.
  if (!first || !isSingleLinkRegularOn(*first, root.device) || !ownedByProcess(*first, processOwner(fs)) ||
      expected.byte_size < 0 || expected.byte_size != first->st_size ||
      ((first->st_mode & S_IXUSR) != 0) != expected.owner_executable || !identity.matches(*first) ||
      !rewindToStart(fs, descriptor)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  }
  FileReadBuffer buffer;
  auto content = streamDigest(fs, descriptor, buffer, DoATaskWorkspaceApplyBrokerError::applyFailed);
  if (!content) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  const auto second = fs.fstat(descriptor);
  // The first look required one link, so equality here means that there is still exactly one.
  if (!second || !unchangedBetween(*first, *second) || second->st_nlink != first->st_nlink ||
      !identity.matches(*second) || content->total != second->st_size) {
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  }
  if (!expected.sha256 || *expected.sha256 != content->sha256 || content->total != expected.byte_size) {
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  }
  // The later look is returned, as it describes the file after its content was proven.
  return *second;
}

// Proves that the name still leads to the recorded file, without reading it. It complements the
// descriptor proof, which says nothing about where the name points.
WorkspaceResult<void> verifyRegularBackupLocator(FileSystem& fs, std::string_view path,
                                                 const DoATaskWorkspaceRoot& root,
                                                 const DoATaskWorkspaceApplyRegularBackupIdentity& identity) {
  return withRelativeParent(
      fs, root, portable(root, path), [&](int parent, const std::string& leaf) -> WorkspaceResult<void> {
        // Without following links, a symbolic link put under the name is judged as itself and
        // fails the regular-file test.
        const auto status = fs.fstatAt(parent, leaf, AT_SYMLINK_NOFOLLOW);
        if (!status || !identity.matches(*status) || !isSingleLinkRegularOn(*status, root.device)) {
          return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
        }
        return {};
      });
}

WorkspaceResult<VerifiedRegularFile> openVerifiedRegularFile(FileSystem& fs, std::string_view path,
                                                             const DoATaskWorkspaceRoot& root,
                                                             const DoATaskWorkspaceNativeManifestEntry& expected) {
  auto opened = openRelativeFile(fs, root, portable(root, path), kReadExistingFlags, 0);
  if (!opened) return Failure(opened.error());
  const auto status = fs.fstat(opened->get());
  // Tested ahead of the full proof so that a wrong type or device answers invalidBoundary; an
  // extra link or wrong content answers applyFailed from the proof.
  if (!status || !S_ISREG(status->st_mode) || static_cast<std::uint64_t>(status->st_dev) != root.device) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  // This identity comes from the file just opened, so matching it later shows only that the file
  // stayed the same. What it should contain is proven by `expected`.
  auto identity = DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(*status, processOwner(fs));
  if (!identity) return Failure(identity.error());
  if (auto proven = verifyCleanupBackupDescriptor(fs, opened->get(), root, expected, *identity); !proven) {
    return Failure(proven.error());
  }
  // The descriptor moves to the caller still open, with its offset at the end, so reading the
  // content again needs a seek first.
  return VerifiedRegularFile{std::move(*opened), *identity};
}

// --- The copy ---

WorkspaceResult<DoATaskWorkspaceStagedCopy> copyStagedFile(
    FileSystem& fs, std::string_view stagePath, const DoATaskWorkspaceRoot& stage,
    const DoATaskWorkspaceRoot& destinationRoot, std::string_view destinationParent,
    const DoATaskWorkspaceNativeManifestEntry& expected, std::string_view token, const RecordMutation& recordMutation) {
  // Checked before anything is recorded, so a stage that already differs leaves no journal entry
  // and no temporary.
  if (auto staged = verifyFile(fs, stagePath, stage, expected); !staged) return Failure(staged.error());

  std::string temporaryPath = std::string(destinationParent) + "/." + std::string(token);
  const std::string temporary = portable(destinationRoot, temporaryPath);
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(temporary)) {
    return Failure(ProtocolFailure{std::string(ApplyProtocolReason::kPath)});
  }
  // Nothing may stand under the name before the journal claims it.
  if (auto absent = ensureAbsent(fs, destinationRoot, temporary); !absent) return Failure(absent.error());

  DoATaskWorkspaceApplyJournalOperation operation;
  operation.kind = std::string(Wire::kOperationKindTemporary);
  operation.portable_path = temporary;
  operation.after = expected;
  // Recorded before the file exists: a stop right after the create then leaves a temporary that
  // the journal already names. If recording fails, nothing has been created.
  if (auto recorded = recordMutation(operation); !recorded) return Failure(recorded.error());

  // This is a new open, so the file may differ from the one verified above; writeTemporary
  // therefore hashes what it copies and compares again.
  auto staged = openRelativeFile(fs, stage, portable(stage, stagePath), kReadExistingFlags, 0);
  if (!staged) return Failure(staged.error());
  // Group and others get no access, whatever the staged file's own mode was; only the execute bit
  // is carried over.
  const mode_t mode = expected.owner_executable ? 0700 : 0600;
  auto created = openRelativeFile(fs, destinationRoot, temporary, kCreateFlags, mode);
  if (!created) return Failure(created.error());

  auto identity = writeTemporary(fs, staged->get(), created->get(), mode, destinationRoot, expected);
  staged->reset();
  created->reset();
  if (!identity) {
    // The journal keeps the operation; a failed removal is left to recovery.
    (void)unlinkRelative(fs, destinationRoot, temporary, false);
    return Failure(identity.error());
  }
  // The temporary stays under its own name, closed and flushed; putting it in the destination's
  // place is left to the caller, who can prove it by the identity.
  return DoATaskWorkspaceStagedCopy{std::move(temporaryPath), *identity};
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
