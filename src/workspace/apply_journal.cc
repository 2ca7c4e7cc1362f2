/*
 * Keeps one apply attempt's journal as a sealed file in a private staging folder and replaces the
 * whole file on each change. An instance comes from creating a fresh journal or from loading one
 * that passes the shape, canonical, seal and ownership checks. Each change first alters the
 * payload in memory, then persists it: a new version is written under a temporary name, synced,
 * renamed into place, and the folder is synced. The identity of the last placed file is shared
 * state that later writes and the removal compare with the disk. Records are added and marked
 * while applying; backups are marked cleaned only once applied.
 */
#include "workspace/apply_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "base/digest.h"
#include "base/uuid.h"
#include "workspace/root.h"
#include "workspace/wire.h"

namespace zorvat::workspace {
namespace {

// Upper limit for one read. A journal of 70,000 bytes is asked for as 65,536 bytes and then 4,464,
// if no read comes back short.
constexpr std::size_t kReadChunkBytes = 65'536;
constexpr mode_t kFileMode = 0600;
// The plain rwx bits, without setuid, setgid and sticky. kPermissionBits includes those three, so
// comparisons made with it are stricter.
constexpr mode_t kAccessBits = 0777;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kGroupAndOtherBits = 077;

// The two errors are not split strictly by failed system calls: readFile answers `invalid` when
// the file changed under it, while assertParentCurrent answers `unavailable` for a folder that no
// longer matches.
Failure<DoATaskWorkspaceApplyJournalError> invalid() { return Failure(DoATaskWorkspaceApplyJournalError::invalid); }
Failure<DoATaskWorkspaceApplyJournalError> unavailable() {
  return Failure(DoATaskWorkspaceApplyJournalError::unavailable);
}

std::uint64_t deviceOf(const struct stat& status) { return static_cast<std::uint64_t>(status.st_dev); }
std::uint64_t inodeOf(const struct stat& status) { return static_cast<std::uint64_t>(status.st_ino); }

// Device and inode say which file it is; owner and the full permission bits make a later chown or
// chmod count as a different identity. Size and modification time are not part of it, so readFile
// compares those itself.
DoATaskWorkspaceApplyJournalFileIdentity fileIdentityOf(const struct stat& status) {
  return DoATaskWorkspaceApplyJournalFileIdentity{deviceOf(status), inodeOf(status), status.st_uid,
                                                  static_cast<std::uint32_t>(status.st_mode & kPermissionBits)};
}

// Any bit for group or others disqualifies the folder: 0700 passes, while 0750 leaves 050 after
// the mask and fails.
bool isPrivateFolder(const struct stat& status, uid_t effectiveUid) {
  return S_ISDIR(status.st_mode) && status.st_uid == effectiveUid && (status.st_mode & kGroupAndOtherBits) == 0;
}

// The lower bound is tested first, so a negative st_size never reaches the unsigned cast. An empty
// file is refused as well.
bool holdsJournalSize(const struct stat& status) {
  return status.st_size >= 1 && static_cast<std::uint64_t>(status.st_size) <= ApplyJournalCodec::kMaxJournalBytes;
}

// The name depends on the staging id alone, so create, load and removeLeftoverTemporaries arrive
// at the same file from the same command. Two attempts that share a staging id meet at one name;
// payloadBelongsTo tells them apart by the attempt id.
std::string journalLeaf(const DoATaskWorkspaceNativeCommand& command) {
  std::string leaf(Wire::kJournalLeafPrefix);
  leaf += command.authority.staging_id;
  leaf += Wire::kJournalLeafSuffix;
  return leaf;
}

// The duplicated folder descriptor together with the status that was checked on it. That status
// supplies the device and inode which the payload and the journal object record for the folder.
struct HeldParent {
  OwnedDescriptor descriptor;
  struct stat status;
};

// The journal's own close-on-exec duplicate of the staging parent, which must be a folder of the
// effective user that grants nothing to group or others.
WorkspaceResult<HeldParent> duplicatePrivateParent(FileSystem& fs, int descriptor, uid_t effectiveUid) {
  SysResult<int> duplicated = fs.duplicate(descriptor);
  if (!duplicated) {
    return unavailable();
  }
  // Ownership is taken before the fstat, so the early return below does not leak the duplicate.
  HeldParent parent{OwnedDescriptor(fs, *duplicated), {}};
  SysResult<struct stat> status = fs.fstat(parent.descriptor.get());
  if (!status || !isPrivateFolder(*status, effectiveUid)) {
    return invalid();
  }
  parent.status = *status;
  return parent;
}

// Writes every byte; a call that writes nothing or fails is not repeated.
WorkspaceResult<void> writeAll(FileSystem& fs, int fd, std::string_view bytes) {
  // An empty text is refused here because the loop below would otherwise report success without
  // writing anything.
  if (bytes.empty()) {
    return invalid();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A short write moves the start forward: if 4 of 10 bytes were taken, the next call offers the
    // 6 bytes from offset 4.
    SysResult<std::size_t> written = fs.write(fd, std::as_bytes(std::span(bytes.data() + done, bytes.size() - done)));
    if (!written || *written == 0) {
      return unavailable();
    }
    done += *written;
  }
  return {};
}

// The whole file under `leaf`, which must still be the regular single-link file `expected`
// describes, unchanged from the first read to the last.
WorkspaceResult<std::string> readFile(FileSystem& fs, int parentDescriptor, const std::string& leaf,
                                      const struct stat& expected) {
  // O_NOFOLLOW makes the open fail if the last name component has become a symbolic link since the
  // caller looked at it.
  SysResult<int> opened = fs.openAt(parentDescriptor, leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (!opened) {
    return unavailable();
  }
  OwnedDescriptor file(fs, *opened);
  SysResult<struct stat> first = fs.fstat(file.get());
  // The name could have been given to another file between the caller's fstatAt and this open.
  // Comparing device and inode ties the descriptor to the file the caller checked; link count,
  // type and size are tested again on the open file.
  if (!first || deviceOf(*first) != deviceOf(expected) || inodeOf(*first) != inodeOf(expected) ||
      first->st_nlink != 1 || !S_ISREG(first->st_mode) || !holdsJournalSize(*first)) {
    return invalid();
  }
  // Reads up to the size fstat gave: a file that grows meanwhile is caught by the second fstat, one
  // that shrinks by a read that ends early.
  const auto size = static_cast<std::size_t>(first->st_size);
  std::string bytes;
  bytes.reserve(size);
  std::array<std::byte, kReadChunkBytes> buffer{};
  while (bytes.size() < size) {
    const std::size_t want = std::min(buffer.size(), size - bytes.size());
    SysResult<std::size_t> got = fs.read(file.get(), std::span(buffer.data(), want));
    // A read of 0 bytes inside this loop means the file ended before the size seen at first, so
    // the content is incomplete.
    if (!got || *got == 0) {
      return unavailable();
    }
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    if (bytes.size() > ApplyJournalCodec::kMaxJournalBytes) {
      return invalid();
    }
  }
  // Same size and same modification time, to the nanosecond, are required after the last read. The
  // descriptor still refers to the same file, so this looks for writes made while it was being
  // read.
  SysResult<struct stat> second = fs.fstat(file.get());
  if (!second || deviceOf(*second) != deviceOf(*first) || inodeOf(*second) != inodeOf(*first) ||
      second->st_size != first->st_size || second->st_mtim.tv_sec != first->st_mtim.tv_sec ||
      second->st_mtim.tv_nsec != first->st_mtim.tv_nsec) {
    return invalid();
  }
  // The descriptor cannot show whether the name was moved to another file meanwhile, so the name
  // is looked up again. The identity also covers owner and mode, so a change of either since the
  // first fstat is refused too.
  SysResult<struct stat> named = fs.fstatAt(parentDescriptor, leaf, AT_SYMLINK_NOFOLLOW);
  if (!named || fileIdentityOf(*named) != fileIdentityOf(*first)) {
    return invalid();
  }
  if (bytes.size() != size) {
    return invalid();
  }
  return bytes;
}

// The payload read back must belong to the command's attempt, in this order.
bool payloadBelongsTo(const DoATaskWorkspaceApplyJournalPayload& payload, const DoATaskWorkspaceNativeCommand& command,
                      const struct stat& parentStatus) {
  const DoATaskWorkspaceNativeAuthority& authority = command.authority;
  // The folder's device and inode are compared as well, so a journal copied into another folder
  // does not load there. The grant revision and the root inodes have no counterpart in the
  // command; they are only held to the lower bounds create enforces, and assertRootIdentity
  // compares the roots later.
  return payload.journal_version == Wire::kJournalVersion &&
         (payload.phase == Wire::kJournalPhaseApplying || payload.phase == Wire::kJournalPhaseApplied) &&
         payload.platform == command.platform && payload.apply_attempt_id == authority.apply_attempt_id &&
         payload.staging_id == authority.staging_id && payload.change_set_id == authority.change_set_id &&
         payload.execution_id == authority.execution_id && payload.workspace_grant_revision >= 1 &&
         payload.source_root_handle_sha256 == authority.source_root_handle_sha256 &&
         payload.staging_root_handle_sha256 == authority.staging_root_handle_sha256 &&
         payload.local_nonce_sha256 == command.claim.local_nonce_sha256 &&
         payload.change_count == authority.change_count &&
         payload.source_snapshot_sha256 == command.source_snapshot_sha256 &&
         payload.staged_snapshot_sha256 == command.staged_snapshot_sha256 && payload.source_root_inode != 0 &&
         payload.staging_root_inode != 0 && payload.journal_parent_device == deviceOf(parentStatus) &&
         payload.journal_parent_inode == inodeOf(parentStatus) &&
         payload.operations.size() <= ApplyJournalCodec::kMaxOperations;
}

// Only these two kinds carry backup fields that count. Records of other kinds are passed over by
// everyBackupInstalled and latestBackupRecord.
bool holdsBackup(const DoATaskWorkspaceApplyJournalOperation& operation) {
  return operation.kind == Wire::kOperationKindModified || operation.kind == Wire::kOperationKindDeleted;
}

// True for an empty list and for one that holds no backups. One modified record with its backup
// not yet installed makes it false, whatever the other records say.
bool everyBackupInstalled(const std::vector<DoATaskWorkspaceApplyJournalOperation>& operations) {
  return std::all_of(operations.begin(), operations.end(),
                     [](const auto& operation) { return !holdsBackup(operation) || operation.backup_installed; });
}

// The seal is compared in constant time; the key copy made for it does not outlive the check.
bool sealMatches(std::string_view payloadBytes, std::string_view localNonce, std::string_view seal) {
  std::string key = ApplyJournalCodec::sealingKey(localNonce);
  // The result is kept in a variable so that the key can be wiped before returning.
  const bool equal = constantTimeEquals(ApplyJournalCodec::hmac(payloadBytes, key), seal);
  secureZero(key);
  return equal;
}

// The sealing key is kept only as the hash states made from it.
JournalText textSealedBy(std::string_view localNonce) {
  std::string key = ApplyJournalCodec::sealingKey(localNonce);
  JournalText text(key);
  secureZero(key);
  return text;
}

// A leftover version of this journal: the journal's name, the temporary infix and a lowercase UUID.
bool isJournalTemporaryName(std::string_view name, std::string_view leaf) {
  if (!name.starts_with(leaf)) {
    return false;
  }
  name.remove_prefix(leaf.size());
  if (!name.starts_with(Wire::kJournalTemporaryInfix)) {
    return false;
  }
  name.remove_prefix(Wire::kJournalTemporaryInfix.size());
  // persist builds these names with uuidV4Lower, so a name with uppercase hex digits is not one it
  // made.
  return isUuidText(name) && std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'F'; });
}

// Deletes the leftover versions of one journal in its folder; the caller syncs the folder.
WorkspaceResult<void> removeJournalTemporaries(FileSystem& fs, int parentDescriptor, std::string_view leaf,
                                               uid_t effectiveUid) {
  SysResult<std::vector<DirectoryEntry>> entries = fs.listDirectory(parentDescriptor);
  if (!entries) {
    return unavailable();
  }
  // One failed deletion does not end the loop: the remaining leftovers are still tried, and the
  // failure is reported at the end.
  bool allRemoved = true;
  for (const DirectoryEntry& entry : *entries) {
    if (!isJournalTemporaryName(entry.name, leaf)) {
      continue;
    }
    // Only a file this process could have left: anything else under such a name is not ours.
    SysResult<struct stat> status = fs.fstatAt(parentDescriptor, entry.name, AT_SYMLINK_NOFOLLOW);
    if (!status || !S_ISREG(status->st_mode) || status->st_nlink != 1 || status->st_uid != effectiveUid ||
        (status->st_mode & kPermissionBits) != kFileMode) {
      continue;
    }
    if (!fs.unlinkAt(parentDescriptor, entry.name, 0)) {
      allRemoved = false;
    }
  }
  if (!allRemoved) {
    return unavailable();
  }
  return {};
}

}  // namespace

// Takes over `parentDescriptor`, which the destructor closes. fileIdentity_ starts empty: create
// fills it through persist(true), load sets it from the file it read. Until then, persist(false)
// and remove answer `invalid`.
DoATaskWorkspaceApplyJournal::DoATaskWorkspaceApplyJournal(FileSystem& fs, std::string leaf, int parentDescriptor,
                                                           const struct stat& parentStatus, std::string_view localNonce,
                                                           DoATaskWorkspaceApplyJournalPayload payload)
    : fs_(&fs),
      leaf_(std::move(leaf)),
      parentDescriptor_(parentDescriptor),
      parentDevice_(deviceOf(parentStatus)),
      parentInode_(inodeOf(parentStatus)),
      payload_(std::move(payload)),
      text_(textSealedBy(localNonce)),
      effectiveUid_(fs.effectiveUserId()),
      processOwner_{fs.realUserId(), fs.realGroupId()} {}

// Leaves the source with descriptor -1, so that only the new object closes the folder.
// fileIdentity_ is exchanged rather than moved because a moved-from optional still holds a value,
// and the source would go on claiming a file.
DoATaskWorkspaceApplyJournal::DoATaskWorkspaceApplyJournal(DoATaskWorkspaceApplyJournal&& other) noexcept
    : fs_(other.fs_),
      leaf_(std::move(other.leaf_)),
      parentDescriptor_(std::exchange(other.parentDescriptor_, -1)),
      parentDevice_(other.parentDevice_),
      parentInode_(other.parentInode_),
      payload_(std::move(other.payload_)),
      text_(std::move(other.text_)),
      fileIdentity_(std::exchange(other.fileIdentity_, std::nullopt)),
      effectiveUid_(other.effectiveUid_),
      processOwner_(other.processOwner_) {}

// The folder held so far is closed through the old fs_ before both are overwritten. Without the
// self check, an assignment to itself would close the descriptor it is about to keep.
DoATaskWorkspaceApplyJournal& DoATaskWorkspaceApplyJournal::operator=(DoATaskWorkspaceApplyJournal&& other) noexcept {
  if (this != &other) {
    if (parentDescriptor_ >= 0) {
      (void)fs_->close(parentDescriptor_);
    }
    fs_ = other.fs_;
    leaf_ = std::move(other.leaf_);
    parentDescriptor_ = std::exchange(other.parentDescriptor_, -1);
    parentDevice_ = other.parentDevice_;
    parentInode_ = other.parentInode_;
    payload_ = std::move(other.payload_);
    text_ = std::move(other.text_);
    fileIdentity_ = std::exchange(other.fileIdentity_, std::nullopt);
    effectiveUid_ = other.effectiveUid_;
    processOwner_ = other.processOwner_;
  }
  return *this;
}

// A descriptor of -1 marks a moved-from journal, which has nothing to close. The journal file
// stays on disk, where a later load can find it.
DoATaskWorkspaceApplyJournal::~DoATaskWorkspaceApplyJournal() {
  if (parentDescriptor_ >= 0) {
    (void)fs_->close(parentDescriptor_);
  }
}

// Starts a journal in the applying phase with no operations and returns it only once persist(true)
// has placed and synced the first version. A grant revision of 1 is the lowest accepted; a root
// inode of 0 is refused, while device numbers are taken as given.
WorkspaceResult<DoATaskWorkspaceApplyJournal> DoATaskWorkspaceApplyJournal::create(
    FileSystem& fs, const DoATaskWorkspaceNativeCommand& command, std::int64_t workspaceGrantRevision,
    std::uint64_t sourceRootDevice, std::uint64_t sourceRootInode, std::uint64_t stagingRootDevice,
    std::uint64_t stagingRootInode, int stagingParentDescriptor, std::string startedAt) {
  if (workspaceGrantRevision < 1 || sourceRootInode == 0 || stagingRootInode == 0) {
    return invalid();
  }
  WorkspaceResult<HeldParent> parent = duplicatePrivateParent(fs, stagingParentDescriptor, fs.effectiveUserId());
  if (!parent) {
    return Failure(parent.error());
  }
  std::string leaf = journalLeaf(command);
  SysResult<struct stat> existing = fs.fstatAt(parent->descriptor.get(), leaf, AT_SYMLINK_NOFOLLOW);
  // Only ENOENT proves that the name is free. Any other error leaves that open and is treated like
  // an existing file.
  if (existing || existing.error().code != ENOENT) {
    return invalid();
  }
  const DoATaskWorkspaceNativeAuthority& authority = command.authority;
  DoATaskWorkspaceApplyJournalPayload payload;
  payload.journal_version = Wire::kJournalVersion;
  payload.phase = Wire::kJournalPhaseApplying;
  payload.platform = command.platform;
  payload.apply_attempt_id = authority.apply_attempt_id;
  payload.staging_id = authority.staging_id;
  payload.change_set_id = authority.change_set_id;
  payload.execution_id = authority.execution_id;
  payload.workspace_grant_revision = workspaceGrantRevision;
  payload.source_root_handle_sha256 = authority.source_root_handle_sha256;
  payload.staging_root_handle_sha256 = authority.staging_root_handle_sha256;
  payload.source_root_device = sourceRootDevice;
  payload.source_root_inode = sourceRootInode;
  payload.staging_root_device = stagingRootDevice;
  payload.staging_root_inode = stagingRootInode;
  // Both values come from the fstat of the duplicated descriptor, so they describe the folder the
  // journal will really be written in. load compares them with the folder it is given.
  payload.journal_parent_device = deviceOf(parent->status);
  payload.journal_parent_inode = inodeOf(parent->status);
  payload.local_nonce_sha256 = command.claim.local_nonce_sha256;
  payload.change_count = authority.change_count;
  payload.source_snapshot_sha256 = command.source_snapshot_sha256;
  payload.staged_snapshot_sha256 = command.staged_snapshot_sha256;
  payload.started_at = std::move(startedAt);

  const struct stat parentStatus = parent->status;
  // release() passes the descriptor to the journal. If persist then fails, the journal's
  // destructor closes it on the way out.
  DoATaskWorkspaceApplyJournal journal(fs, std::move(leaf), parent->descriptor.release(), parentStatus,
                                       command.local_nonce, std::move(payload));
  if (WorkspaceResult<void> written = journal.persist(true); !written) {
    return Failure(written.error());
  }
  return journal;
}

// An absent journal is a success with an empty optional, so callers can tell it from one that
// exists but is refused. The checks run from the outside in: file status, bytes, canonical form,
// seal, ties to the command, then each operation. Nothing is written, and leftover temporaries are
// not touched.
WorkspaceResult<std::optional<DoATaskWorkspaceApplyJournal>> DoATaskWorkspaceApplyJournal::load(
    FileSystem& fs, const DoATaskWorkspaceNativeCommand& command, int stagingParentDescriptor) {
  const uid_t effectiveUid = fs.effectiveUserId();
  WorkspaceResult<HeldParent> parent = duplicatePrivateParent(fs, stagingParentDescriptor, effectiveUid);
  if (!parent) {
    return Failure(parent.error());
  }
  std::string leaf = journalLeaf(command);
  SysResult<struct stat> found = fs.fstatAt(parent->descriptor.get(), leaf, AT_SYMLINK_NOFOLLOW);
  if (!found) {
    if (found.error().code == ENOENT) {
      return std::optional<DoATaskWorkspaceApplyJournal>();
    }
    return unavailable();
  }
  const struct stat& status = *found;
  // The status is taken without following links, so a symbolic link fails S_ISREG. The device must
  // equal the folder's, which rules out a file mounted over the name.
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || deviceOf(status) != deviceOf(parent->status) ||
      status.st_uid != effectiveUid || (status.st_mode & kGroupAndOtherBits) != 0 || !holdsJournalSize(status)) {
    return invalid();
  }
  WorkspaceResult<std::string> bytes = readFile(fs, parent->descriptor.get(), leaf, status);
  if (!bytes) {
    return Failure(bytes.error());
  }
  std::optional<DoATaskWorkspaceApplyJournalEnvelope> envelope = ApplyJournalCodec::decodeEnvelope(*bytes);
  if (!envelope) {
    return invalid();
  }
  // The canonical check: what was read must be exactly what this journal would have written.
  WorkspaceResult<std::string> payloadBytes = ApplyJournalCodec::encode(envelope->payload);
  if (!payloadBytes) {
    return Failure(payloadBytes.error());
  }
  // The envelope is rebuilt from the decoded seal and the re-encoded payload. Different spacing or
  // field order therefore fails here even where the decoder accepts it, and the seal check below
  // runs on exactly the payload bytes the file held.
  WorkspaceResult<std::string> reencoded = ApplyJournalCodec::encodeEnvelope(envelope->hmac_sha256, *payloadBytes);
  if (!reencoded || *reencoded != *bytes) {
    return invalid();
  }
  // The seal is checked before the payload's fields are compared or its operations validated, so
  // those steps work only on content sealed with this command's nonce.
  if (!sealMatches(*payloadBytes, command.local_nonce, envelope->hmac_sha256)) {
    return invalid();
  }
  DoATaskWorkspaceApplyJournalPayload& payload = envelope->payload;
  if (!payloadBelongsTo(payload, command, parent->status)) {
    return invalid();
  }
  const ProcessOwner owner{fs.realUserId(), fs.realGroupId()};
  for (const DoATaskWorkspaceApplyJournalOperation& operation : payload.operations) {
    if (WorkspaceResult<void> valid = validateOperation(operation, owner); !valid) {
      return Failure(valid.error());
    }
  }
  // Holds a loaded journal to the condition markApplied demands before it sets this phase: an
  // applied journal with a backup not installed cannot have come from that path.
  if (payload.phase == Wire::kJournalPhaseApplied && !everyBackupInstalled(payload.operations)) {
    return invalid();
  }
  const struct stat parentStatus = parent->status;
  DoATaskWorkspaceApplyJournal journal(fs, std::move(leaf), parent->descriptor.release(), parentStatus,
                                       command.local_nonce, std::move(payload));
  // readFile has confirmed that the name led to this same file after the last read. Without this
  // identity, neither persist(false) nor remove would accept the loaded journal.
  journal.fileIdentity_ = fileIdentityOf(status);
  return std::optional<DoATaskWorkspaceApplyJournal>(std::move(journal));
}

// The descriptor keeps referring to the same folder even if that folder is renamed, so what can
// change under it is mainly owner and mode. persist and remove call this both before and after
// their changes.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::assertParentCurrent() {
  SysResult<struct stat> status = fs_->fstat(parentDescriptor_);
  if (!status || deviceOf(*status) != parentDevice_ || inodeOf(*status) != parentInode_ ||
      !isPrivateFolder(*status, effectiveUid_)) {
    return unavailable();
  }
  return {};
}

// Requires the name to lead to the very file this journal last placed or loaded. A journal without
// such a file is `invalid`; a file that was replaced, linked again or given another mode is
// `unavailable`.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::assertCanonicalFileCurrent() {
  if (!fileIdentity_) {
    return invalid();
  }
  SysResult<struct stat> status = fs_->fstatAt(parentDescriptor_, leaf_, AT_SYMLINK_NOFOLLOW);
  if (!status || !S_ISREG(status->st_mode) || status->st_nlink != 1 || fileIdentityOf(*status) != *fileIdentity_) {
    return unavailable();
  }
  return {};
}

// Puts the current payload on disk as a complete new version. The content is synced before the
// rename and the folder after it, so an interruption leaves the name on a whole version, old or
// new. `createOnly` is for the first version, when no file may hold the name; otherwise the file
// there must be the one last placed. Callers change payload_ first, and success means the change
// is durable.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::persist(bool createOnly) {
  if (WorkspaceResult<void> current = assertParentCurrent(); !current) {
    return current;
  }
  if (createOnly) {
    if (fileIdentity_) {
      return invalid();
    }
    SysResult<struct stat> existing = fs_->fstatAt(parentDescriptor_, leaf_, AT_SYMLINK_NOFOLLOW);
    if (existing || existing.error().code != ENOENT) {
      return invalid();
    }
  } else if (WorkspaceResult<void> current = assertCanonicalFileCurrent(); !current) {
    return current;
  }

  WorkspaceResult<std::string_view> bytes = text_.render(payload_);
  if (!bytes) {
    return Failure(bytes.error());
  }
  // The same limit load applies through holdsJournalSize, so a journal too large to be loaded
  // again is never put in place.
  if (bytes->empty() || bytes->size() > ApplyJournalCodec::kMaxJournalBytes) {
    return invalid();
  }

  const std::string temporary = leaf_ + std::string(Wire::kJournalTemporaryInfix) + uuidV4Lower();
  WorkspaceResult<DoATaskWorkspaceApplyJournalFileIdentity> written = writeTemporary(temporary, *bytes);
  if (!written) {
    return Failure(written.error());
  }
  // Until the rename, the temporary name holds this new version and nothing else; a failure
  // removes it.
  const auto discardTemporary = [&](EngineFailure failure) -> WorkspaceResult<void> {
    (void)fs_->unlinkAt(parentDescriptor_, temporary, 0);
    return Failure(std::move(failure));
  };
  if (createOnly) {
    // RENAME_NOREPLACE lets the kernel decide in one step: a file that took the name after the
    // check above makes the rename fail instead of being overwritten.
    if (!fs_->renameAt(parentDescriptor_, temporary, parentDescriptor_, leaf_, RENAME_NOREPLACE)) {
      return discardTemporary(DoATaskWorkspaceApplyJournalError::unavailable);
    }
  } else {
    // The exchange swaps both names atomically, so the journal's name is never missing. A plain
    // rename would drop the previous file at once, leaving nothing to compare with fileIdentity_.
    if (!fs_->renameAt(parentDescriptor_, temporary, parentDescriptor_, leaf_, RENAME_EXCHANGE)) {
      return discardTemporary(DoATaskWorkspaceApplyJournalError::unavailable);
    }
    // The temporary name now holds the previous version: it is deleted only once proven to be the
    // file this journal last wrote, and left where it is otherwise.
    SysResult<struct stat> previous = fs_->fstatAt(parentDescriptor_, temporary, AT_SYMLINK_NOFOLLOW);
    // discardTemporary is not used here, because after the exchange it would delete the previous
    // file unproven. On this failure fileIdentity_ still describes the old version while the
    // journal's name holds the new one, so later calls to assertCanonicalFileCurrent refuse to go
    // on.
    if (!fileIdentity_ || !previous || fileIdentityOf(*previous) != *fileIdentity_ ||
        !fs_->unlinkAt(parentDescriptor_, temporary, 0)) {
      return unavailable();
    }
  }
  SysResult<struct stat> placed = fs_->fstatAt(parentDescriptor_, leaf_, AT_SYMLINK_NOFOLLOW);
  // Confirms that the file now under the journal's name is the one writeTemporary wrote and
  // synced, not something that took the temporary name in between.
  if (!placed || fileIdentityOf(*placed) != *written || placed->st_nlink != 1) {
    return unavailable();
  }
  fileIdentity_ = *written;
  if (WorkspaceResult<void> current = assertParentCurrent(); !current) {
    return current;
  }
  // Syncing the file made its content durable, but the rename is a change to the folder and needs
  // its own sync. Without it, a record could be lost in a crash after the caller had gone on to
  // the step it announces.
  if (!fs_->fsync(parentDescriptor_)) {
    return unavailable();
  }
  return {};
}

// Creates the file exclusively, writes and syncs it, and returns the identity persist later
// expects under the journal's name. Every failure after the open closes the descriptor and deletes
// the name.
WorkspaceResult<DoATaskWorkspaceApplyJournalFileIdentity> DoATaskWorkspaceApplyJournal::writeTemporary(
    const std::string& temporary, std::string_view bytes) {
  SysResult<int> opened =
      fs_->openAt(parentDescriptor_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (!opened) {
    // Nothing of ours was created: an exclusive create that failed leaves the name to whoever
    // holds it.
    return unavailable();
  }
  // From here on, the temporary name is ours; every failure removes it.
  const auto discardTemporary =
      [&](EngineFailure failure) -> WorkspaceResult<DoATaskWorkspaceApplyJournalFileIdentity> {
    (void)fs_->unlinkAt(parentDescriptor_, temporary, 0);
    return Failure(std::move(failure));
  };
  OwnedDescriptor file(*fs_, *opened);
  // The process umask can take bits away from the mode given to openAt; a umask of 0200, for
  // example, would leave 0400. Setting the mode explicitly gives exactly 0600, which
  // removeJournalTemporaries also requires before it deletes a leftover.
  if (!fs_->fchmod(file.get(), kFileMode)) {
    file.reset();
    return discardTemporary(DoATaskWorkspaceApplyJournalError::invalid);
  }
  // Taken after fchmod, because the identity includes the permission bits and has to hold the
  // final ones.
  SysResult<struct stat> created = fs_->fstat(file.get());
  if (!created || !S_ISREG(created->st_mode) || deviceOf(*created) != parentDevice_ ||
      created->st_uid != effectiveUid_ || created->st_nlink != 1) {
    file.reset();
    return discardTemporary(DoATaskWorkspaceApplyJournalError::invalid);
  }
  const DoATaskWorkspaceApplyJournalFileIdentity written = fileIdentityOf(*created);
  if (WorkspaceResult<void> wrote = writeAll(*fs_, file.get(), bytes); !wrote) {
    file.reset();
    return discardTemporary(wrote.error());
  }
  SysResult<struct stat> full = fs_->fstat(file.get());
  // The sync stands last in the condition, so it runs only once identity, link count, size and
  // mode are right. The size must equal the text's length, so bytes missing or added by another
  // writer are noticed.
  if (!full || fileIdentityOf(*full) != written || full->st_nlink != 1 ||
      static_cast<std::uint64_t>(full->st_size) != bytes.size() || (full->st_mode & kAccessBits) != kFileMode ||
      !fs_->fsync(file.get())) {
    file.reset();
    return discardTemporary(DoATaskWorkspaceApplyJournalError::unavailable);
  }
  // A failed close still frees the descriptor; it is not closed a second time.
  if (!fs_->close(file.release())) {
    return discardTemporary(DoATaskWorkspaceApplyJournalError::unavailable);
  }
  return written;
}

WorkspaceResult<void> DoATaskWorkspaceApplyJournal::removeTemporaries() {
  return removeJournalTemporaries(*fs_, parentDescriptor_, leaf_, effectiveUid_);
}

// Works from the command alone, without a loaded journal. The folder is synced even if some
// leftovers could not be deleted, so the deletions that succeeded last; a failed sync is reported
// ahead of the deletion result.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::removeLeftoverTemporaries(
    FileSystem& fs, const DoATaskWorkspaceNativeCommand& command, int stagingParentDescriptor) {
  const uid_t effectiveUid = fs.effectiveUserId();
  WorkspaceResult<HeldParent> parent = duplicatePrivateParent(fs, stagingParentDescriptor, effectiveUid);
  if (!parent) {
    return Failure(parent.error());
  }
  const WorkspaceResult<void> leftovers =
      removeJournalTemporaries(fs, parent->descriptor.get(), journalLeaf(command), effectiveUid);
  if (!fs.fsync(parent->descriptor.get())) {
    return unavailable();
  }
  return leftovers;
}

// Deletes the journal only while its name still leads to the file this object last placed or
// loaded. The journal goes before its temporaries, so a leftover that cannot be deleted does not
// keep it in place, although that failure is still returned.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::remove() {
  if (WorkspaceResult<void> current = assertParentCurrent(); !current) {
    return current;
  }
  if (!fileIdentity_) {
    return invalid();
  }
  if (WorkspaceResult<void> current = assertCanonicalFileCurrent(); !current) {
    return current;
  }
  if (!fs_->unlinkAt(parentDescriptor_, leaf_, 0)) {
    return unavailable();
  }
  // From here the object has no file: another remove or any persist(false) answers `invalid`.
  fileIdentity_.reset();
  // The folder is synced whatever became of the leftovers, so the removal itself is durable.
  const WorkspaceResult<void> leftovers = removeTemporaries();
  if (WorkspaceResult<void> current = assertParentCurrent(); !current) {
    return current;
  }
  if (!fs_->fsync(parentDescriptor_)) {
    return unavailable();
  }
  return leftovers;
}

// Accepted only while applying. The limit is tested before the push, so the last accepted record
// brings the count to exactly kMaxOperations, which load still admits. The operation passes the
// same validation that load repeats for each record.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::append(const DoATaskWorkspaceApplyJournalOperation& operation) {
  if (!inPhase(Wire::kJournalPhaseApplying) || payload_.operations.size() >= ApplyJournalCodec::kMaxOperations) {
    return invalid();
  }
  if (WorkspaceResult<void> valid = validateOperation(operation, processOwner_); !valid) {
    return valid;
  }
  payload_.operations.push_back(operation);
  return persist(false);
}

// The checks common to the three marks that name a file: the journal must be in the phase the mark
// belongs to, and the identity must be valid for this process's owner. Nothing is changed here.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::admitsMark(
    std::string_view requiredPhase, const DoATaskWorkspaceApplyRegularBackupIdentity& identity) const {
  if (!inPhase(requiredPhase)) {
    return invalid();
  }
  return identity.validate(processOwner_);
}

// Searches from the newest record back, since the same backup path may occur more than once.
// `installed` selects the stage: markBackupInstalled looks for false, markBackupCleaned for true.
// Path and identity must both match, and cleaned records are skipped, so a mark repeated for a
// single record finds nothing and answers `invalid`.
WorkspaceResult<std::size_t> DoATaskWorkspaceApplyJournal::latestBackupRecord(
    std::string_view portablePath, const DoATaskWorkspaceApplyRegularBackupIdentity& identity, bool installed) {
  auto& operations = payload_.operations;
  auto found =
      std::find_if(operations.rbegin(), operations.rend(), [&](const DoATaskWorkspaceApplyJournalOperation& operation) {
        return holdsBackup(operation) && operation.backup_portable_path == portablePath &&
               operation.backup_identity == identity && operation.backup_installed == installed &&
               !operation.backup_cleaned;
      });
  if (found == operations.rend()) {
    return invalid();
  }
  // Turns the reverse iterator into a forward index. With 5 records and a match at index 3, the
  // distance to rend() is 4, and subtracting 1 gives 3.
  return static_cast<std::size_t>(std::distance(found, operations.rend())) - 1;
}

// Completes the record that announced a temporary file. The identity is stored here, not compared,
// so the search goes by path and by not being installed yet.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::markTemporaryInstalled(
    std::string_view portablePath, const DoATaskWorkspaceApplyRegularBackupIdentity& identity) {
  if (WorkspaceResult<void> admitted = admitsMark(Wire::kJournalPhaseApplying, identity); !admitted) {
    return admitted;
  }
  // The latest matching record: a name reused within the attempt refers to its newest temporary.
  auto& operations = payload_.operations;
  auto found =
      std::find_if(operations.rbegin(), operations.rend(), [&](const DoATaskWorkspaceApplyJournalOperation& operation) {
        return operation.kind == Wire::kOperationKindTemporary && operation.portable_path == portablePath &&
               !operation.temporary_installed;
      });
  if (found == operations.rend()) {
    return invalid();
  }
  found->temporary_identity = identity;
  found->temporary_installed = true;
  // A record altered in place is reported to text_ by its index before the next render. append and
  // markApplied alter no existing record and make no such call.
  text_.changed(static_cast<std::size_t>(std::distance(found, operations.rend())) - 1);
  return persist(false);
}

// The backup's identity was recorded when the operation was appended; this mark must name the same
// path and the same identity, and only sets the flag.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::markBackupInstalled(
    std::string_view portablePath, const DoATaskWorkspaceApplyRegularBackupIdentity& identity) {
  if (WorkspaceResult<void> admitted = admitsMark(Wire::kJournalPhaseApplying, identity); !admitted) {
    return admitted;
  }
  WorkspaceResult<std::size_t> record = latestBackupRecord(portablePath, identity, false);
  if (!record) {
    return Failure(record.error());
  }
  payload_.operations[*record].backup_installed = true;
  text_.changed(*record);
  return persist(false);
}

// Switches the phase once every modified or deleted record has its backup installed. No method
// here switches it back: from then on append and both installed marks are refused, and
// markBackupCleaned becomes possible.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::markApplied() {
  if (!inPhase(Wire::kJournalPhaseApplying) || !everyBackupInstalled(payload_.operations)) {
    return invalid();
  }
  payload_.phase = Wire::kJournalPhaseApplied;
  return persist(false);
}

// Accepted only in the applied phase, so no backup is recorded as cleaned while the attempt is
// still applying. The record must already be marked installed.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::markBackupCleaned(
    std::string_view portablePath, const DoATaskWorkspaceApplyRegularBackupIdentity& identity) {
  if (WorkspaceResult<void> admitted = admitsMark(Wire::kJournalPhaseApplied, identity); !admitted) {
    return admitted;
  }
  WorkspaceResult<std::size_t> record = latestBackupRecord(portablePath, identity, true);
  if (!record) {
    return Failure(record.error());
  }
  payload_.operations[*record].backup_cleaned = true;
  text_.changed(*record);
  return persist(false);
}

// Compares the caller's values with those recorded at creation and looks at no file itself, so the
// caller must supply freshly read devices and inodes for the answer to say anything about the
// present folders.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::assertRootIdentity(
    std::uint64_t sourceDevice, std::uint64_t sourceInode, std::uint64_t stagingDevice, std::uint64_t stagingInode,
    std::uint64_t journalParentDevice, std::uint64_t journalParentInode) const {
  if (sourceDevice != payload_.source_root_device || sourceInode != payload_.source_root_inode ||
      stagingDevice != payload_.staging_root_device || stagingInode != payload_.staging_root_inode ||
      journalParentDevice != payload_.journal_parent_device || journalParentInode != payload_.journal_parent_inode) {
    return invalid();
  }
  return {};
}

// Leaves out the staging root, unlike assertRootIdentity, so it can be used where the caller has
// no device and inode for that folder.
WorkspaceResult<void> DoATaskWorkspaceApplyJournal::assertWorkspaceIdentity(std::uint64_t sourceDevice,
                                                                            std::uint64_t sourceInode,
                                                                            std::uint64_t journalParentDevice,
                                                                            std::uint64_t journalParentInode) const {
  if (sourceDevice != payload_.source_root_device || sourceInode != payload_.source_root_inode ||
      journalParentDevice != payload_.journal_parent_device || journalParentInode != payload_.journal_parent_inode) {
    return invalid();
  }
  return {};
}

}  // namespace zorvat::workspace
