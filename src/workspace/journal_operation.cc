/*
 * Converts journalled operations to and from JSON and decides which field combinations a record
 * may hold. Decoding checks only shape: it tests presence and type, so an operation it returns can
 * still carry an unknown kind or contradictory fields. Validation is a separate step that callers
 * must run on the decoded value. It checks paths first, then the identities the kind uses, and
 * last the verdict of a table that compares every optional field and flag with the kind. The
 * functions keep no state between calls.
 */
#include "workspace/journal_operation.h"

#include "workspace/journal_json.h"
#include "workspace/output_records.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat::workspace {
namespace {

using namespace JournalJson;

std::optional<DoATaskWorkspaceApplyRegularBackupIdentity> readIdentity(const Json& value) {
  return DoATaskWorkspaceApplyRegularBackupIdentity::fromJSONObject(value);
}

// The digest is the one member that may be absent or null. Kind, path and digest are not checked
// against each other here, so an entry with an unexpected kind still decodes.
std::optional<DoATaskWorkspaceNativeManifestEntry> readEntry(const Json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  auto path = required(value, Wire::Key::kPortablePath, readString);
  auto kind = required(value, Wire::Key::kKind, readString);
  auto sha256 = optionalMember(value, Wire::Key::kSha256, readString);
  auto byteSize = required(value, Wire::Key::kByteSize, readInt64);
  auto executable = required(value, Wire::Key::kOwnerExecutable, readBool);
  // For the digest this tests the outer optional, which is empty only when the member is present
  // with a wrong type. A missing digest passes and is stored as none.
  if (!path || !kind || !sha256 || !byteSize || !executable) {
    return std::nullopt;
  }
  return DoATaskWorkspaceNativeManifestEntry{std::move(*path), std::move(*kind), std::move(*sha256), *byteSize,
                                             *executable};
}

Failure<DoATaskWorkspaceApplyJournalError> invalid() { return Failure(DoATaskWorkspaceApplyJournalError::invalid); }

Failure<ProtocolFailure> pathRefused() { return Failure(ProtocolFailure{std::string(ApplyProtocolReason::kPath)}); }

bool entryOfKind(const std::optional<DoATaskWorkspaceNativeManifestEntry>& entry, std::string_view kind) {
  return entry.has_value() && entry->kind == kind;
}
// The path is compared as exact text with no normalising, so an entry at "a/b/" does not match an
// operation at "a/b".
bool entryAt(const std::optional<DoATaskWorkspaceNativeManifestEntry>& entry, std::string_view kind,
             const std::string& path) {
  return entryOfKind(entry, kind) && entry->portable_path == path;
}

// The kind-by-field table: true when every field holds what the operation's kind admits.
bool fieldsAgreeWithKind(const DoATaskWorkspaceApplyJournalOperation& op) {
  // These three flags mean wholly untouched: one leftover field, even a lone true flag, makes them
  // false and so refuses the kinds that require them.
  const bool noBackup = !op.backup_portable_path && !op.backup_identity && !op.backup_installed && !op.backup_cleaned;
  const bool noTemporary = !op.temporary_identity && !op.temporary_installed;
  const bool noDirectory = !op.directory_device && !op.directory_inode;
  // A backup is cleaned only after it was installed.
  const bool backupFlagsInOrder = !op.backup_cleaned || op.backup_installed;
  // Of the four flag pairs, only cleaned without installed is refused. Not installed, installed,
  // and installed then cleaned are all valid stages of one backup.
  const bool recordedBackup = op.backup_portable_path && op.backup_identity && backupFlagsInOrder;
  const std::string& path = op.portable_path;

  // Identity and installed flag must appear together: a record with neither is accepted, as is one
  // with both, while an identity with the flag still false is refused.
  if (op.kind == Wire::kOperationKindTemporary) {
    // The temporary's own name is reserved; its content is the staged entry of the destination,
    // whose path is therefore not the operation's.
    return noBackup && op.temporary_identity.has_value() == op.temporary_installed && !op.before &&
           entryOfKind(op.after, Wire::kEntryKindFile) && noDirectory && reservedArtifactPath(path);
  }
  if (op.kind == Wire::kOperationKindCreatedDirectory) {
    return noBackup && noTemporary && !op.before && entryAt(op.after, Wire::kEntryKindDirectory, path) && noDirectory;
  }
  if (op.kind == Wire::kOperationKindAdded) {
    return noBackup && noTemporary && !op.before && entryAt(op.after, Wire::kEntryKindFile, path) && noDirectory;
  }
  // Both entries must sit at the operation's own path, so a change that moves a file to another
  // name cannot be recorded as this kind.
  if (op.kind == Wire::kOperationKindModified) {
    return recordedBackup && noTemporary && entryAt(op.before, Wire::kEntryKindFile, path) &&
           entryAt(op.after, Wire::kEntryKindFile, path) && noDirectory;
  }
  if (op.kind == Wire::kOperationKindDeleted) {
    return recordedBackup && noTemporary && entryAt(op.before, Wire::kEntryKindFile, path) && !op.after && noDirectory;
  }
  // A folder's backup has a path but no file identity, and its flags must stay false. The device
  // and inode numbers identify the folder instead, and both are required.
  if (op.kind == Wire::kOperationKindRemovedDirectory) {
    return op.backup_portable_path && !op.backup_identity && !op.backup_installed && !op.backup_cleaned &&
           noTemporary && entryAt(op.before, Wire::kEntryKindDirectory, path) && !op.after && op.directory_device &&
           op.directory_inode;
  }
  // A kind outside the table ends here, which is how text the decoder let through gets refused.
  return false;
}

}  // namespace

Json DoATaskWorkspaceApplyJournalOperation::toJSONObject() const {
  Json object = Json::object();
  member(object, Wire::Key::kKind) = kind;
  member(object, Wire::Key::kPortablePath) = portable_path;
  if (backup_portable_path) {
    member(object, Wire::Key::kBackupPortablePath) = *backup_portable_path;
  }
  if (backup_identity) {
    member(object, Wire::Key::kBackupIdentity) = backup_identity->toJSONObject();
  }
  // The flags are written even when false, because the decoder treats a missing flag as an error,
  // unlike a missing optional.
  member(object, Wire::Key::kBackupInstalled) = backup_installed;
  member(object, Wire::Key::kBackupCleaned) = backup_cleaned;
  if (temporary_identity) {
    member(object, Wire::Key::kTemporaryIdentity) = temporary_identity->toJSONObject();
  }
  member(object, Wire::Key::kTemporaryInstalled) = temporary_installed;
  if (before) {
    member(object, Wire::Key::kBefore) = DoATaskWorkspaceApplyProtocol::manifestEntryJson(*before);
  }
  if (after) {
    member(object, Wire::Key::kAfter) = DoATaskWorkspaceApplyProtocol::manifestEntryJson(*after);
  }
  if (directory_device) {
    member(object, Wire::Key::kDirectoryDevice) = *directory_device;
  }
  if (directory_inode) {
    member(object, Wire::Key::kDirectoryInode) = *directory_inode;
  }
  return object;
}

std::optional<DoATaskWorkspaceApplyJournalOperation> DoATaskWorkspaceApplyJournalOperation::fromJSONObject(
    const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  auto kind = required(object, Wire::Key::kKind, readString);
  auto path = required(object, Wire::Key::kPortablePath, readString);
  auto backupPath = optionalMember(object, Wire::Key::kBackupPortablePath, readString);
  auto backupIdentity = optionalMember(object, Wire::Key::kBackupIdentity, readIdentity);
  auto backupInstalled = required(object, Wire::Key::kBackupInstalled, readBool);
  auto backupCleaned = required(object, Wire::Key::kBackupCleaned, readBool);
  auto temporaryIdentity = optionalMember(object, Wire::Key::kTemporaryIdentity, readIdentity);
  auto temporaryInstalled = required(object, Wire::Key::kTemporaryInstalled, readBool);
  auto beforeEntry = optionalMember(object, Wire::Key::kBefore, readEntry);
  auto afterEntry = optionalMember(object, Wire::Key::kAfter, readEntry);
  auto directoryDevice = optionalMember(object, Wire::Key::kDirectoryDevice, readUInt64);
  auto directoryInode = optionalMember(object, Wire::Key::kDirectoryInode, readUInt64);
  // Every test looks at the outer optional, so an absent backup or entry passes and only a missing
  // required member or a wrong type fails. The dereferences below rely on this check.
  if (!kind || !path || !backupPath || !backupIdentity || !backupInstalled || !backupCleaned || !temporaryIdentity ||
      !temporaryInstalled || !beforeEntry || !afterEntry || !directoryDevice || !directoryInode) {
    return std::nullopt;
  }
  DoATaskWorkspaceApplyJournalOperation operation;
  operation.kind = std::move(*kind);
  operation.portable_path = std::move(*path);
  operation.backup_portable_path = std::move(*backupPath);
  // The dereference removes only the outer layer. What is assigned is itself an optional and may
  // hold none.
  operation.backup_identity = *backupIdentity;
  operation.backup_installed = *backupInstalled;
  operation.backup_cleaned = *backupCleaned;
  operation.temporary_identity = *temporaryIdentity;
  operation.temporary_installed = *temporaryInstalled;
  operation.before = std::move(*beforeEntry);
  operation.after = std::move(*afterEntry);
  operation.directory_device = *directoryDevice;
  operation.directory_inode = *directoryInode;
  return operation;
}

bool reservedArtifactPath(std::string_view portablePath) {
  // The last non-empty piece: trailing and doubled slashes do not count as components.
  std::size_t end = portablePath.find_last_not_of('/');
  // An empty path, or one made only of slashes, has no component to test and is not reserved.
  if (end == std::string_view::npos) {
    return false;
  }
  // For "a/b//" the last other character is at index 2, so this keeps "a/b". The slash at index 1
  // then leaves "b" as the piece to test.
  std::string_view upToEnd = portablePath.substr(0, end + 1);
  std::size_t slash = upToEnd.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? upToEnd : upToEnd.substr(slash + 1);
  return last.starts_with(Wire::kReservedArtifactPrefix);
}

// The order of checks decides which error a record with several faults reports: path failures come
// before identity failures, and those before a mismatch with the kind.
WorkspaceResult<void> validateOperation(const DoATaskWorkspaceApplyJournalOperation& operation, ProcessOwner owner) {
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(operation.portable_path)) {
    return pathRefused();
  }
  if (operation.backup_portable_path) {
    if (!DoATaskWorkspaceApplyProtocol::isPortablePath(*operation.backup_portable_path)) {
      return pathRefused();
    }
    // Only backup names are tested here. The reserved name of a temporary is part of the table's
    // verdict, since there it is the operation's own path.
    if (!reservedArtifactPath(*operation.backup_portable_path)) {
      return invalid();
    }
  }
  // The kind's verdict is given last, so that a broken identity is reported as the identity's.
  const bool agrees = fieldsAgreeWithKind(operation);
  const bool holdsBackup =
      operation.kind == Wire::kOperationKindModified || operation.kind == Wire::kOperationKindDeleted;
  if (holdsBackup) {
    // The table refuses this case too, but its verdict is read only further down, and the identity
    // is dereferenced before that.
    if (!operation.backup_identity) {
      return invalid();
    }
    if (WorkspaceResult<void> checked = operation.backup_identity->validate(owner); !checked) {
      return checked;
    }
  }
  // A temporary without an identity is legitimate and skips this step. Identities attached to
  // kinds that do not admit them are never validated, because the table's verdict already refuses
  // such records.
  if (operation.kind == Wire::kOperationKindTemporary && operation.temporary_identity) {
    if (WorkspaceResult<void> checked = operation.temporary_identity->validate(owner); !checked) {
      return checked;
    }
  }
  if (!agrees) {
    return invalid();
  }
  return {};
}

}  // namespace zorvat::workspace
