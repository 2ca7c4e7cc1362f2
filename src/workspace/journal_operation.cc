#include "workspace/journal_operation.h"

#include "workspace/journal_json.h"
#include "workspace/output_records.h"
#include "workspace/portable_path.h"
#include "workspace/wire.h"

namespace zorvat {
namespace {

namespace Key = DoATaskWorkspaceWire::Key;
namespace Wire = DoATaskWorkspaceWire;
using Operation = DoATaskWorkspaceApplyJournalOperation;
using Identity = DoATaskWorkspaceApplyRegularBackupIdentity;
using Entry = DoATaskWorkspaceNativeManifestEntry;
using namespace DoATaskWorkspaceJournalJson;

std::optional<Identity> readIdentity(const Json& value) { return Identity::fromJSONObject(value); }

std::optional<Entry> readEntry(const Json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  auto path = required(value, Key::kPortablePath, readString);
  auto kind = required(value, Key::kind, readString);
  auto sha256 = optionalMember(value, Key::kSha256, readString);
  auto byteSize = required(value, Key::kByteSize, readInt64);
  auto executable = required(value, Key::kOwnerExecutable, readBool);
  if (!path || !kind || !sha256 || !byteSize || !executable) {
    return std::nullopt;
  }
  return Entry{std::move(*path), std::move(*kind), std::move(*sha256), *byteSize, *executable};
}

Failure<DoATaskWorkspaceApplyJournalError> invalid() { return Failure(DoATaskWorkspaceApplyJournalError::invalid); }

Failure<DoATaskWorkspaceProtocolFailure> pathRefused() {
  return Failure(DoATaskWorkspaceProtocolFailure{std::string(DoATaskWorkspaceApplyProtocolReason::kPath)});
}

bool entryOfKind(const std::optional<Entry>& entry, std::string_view kind) {
  return entry.has_value() && entry->kind == kind;
}
bool entryAt(const std::optional<Entry>& entry, std::string_view kind, const std::string& path) {
  return entryOfKind(entry, kind) && entry->portable_path == path;
}

// The kind-by-field table: true when every field holds what the operation's kind admits.
bool fieldsAgreeWithKind(const Operation& op) {
  const bool noBackup = !op.backup_portable_path && !op.backup_identity && !op.backup_installed && !op.backup_cleaned;
  const bool noTemporary = !op.temporary_identity && !op.temporary_installed;
  const bool noDirectory = !op.directory_device && !op.directory_inode;
  // A backup is cleaned only after it was installed.
  const bool backupFlagsInOrder = !op.backup_cleaned || op.backup_installed;
  const bool recordedBackup = op.backup_portable_path && op.backup_identity && backupFlagsInOrder;
  const std::string& path = op.portable_path;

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
  if (op.kind == Wire::kOperationKindModified) {
    return recordedBackup && noTemporary && entryAt(op.before, Wire::kEntryKindFile, path) &&
           entryAt(op.after, Wire::kEntryKindFile, path) && noDirectory;
  }
  if (op.kind == Wire::kOperationKindDeleted) {
    return recordedBackup && noTemporary && entryAt(op.before, Wire::kEntryKindFile, path) && !op.after &&
           noDirectory;
  }
  if (op.kind == Wire::kOperationKindRemovedDirectory) {
    return op.backup_portable_path && !op.backup_identity && !op.backup_installed && !op.backup_cleaned &&
           noTemporary && entryAt(op.before, Wire::kEntryKindDirectory, path) && !op.after && op.directory_device &&
           op.directory_inode;
  }
  return false;
}

}  // namespace

Json DoATaskWorkspaceApplyJournalOperation::toJSONObject() const {
  Json object = Json::object();
  member(object, Key::kind) = kind;
  member(object, Key::kPortablePath) = portable_path;
  if (backup_portable_path) {
    member(object, Key::kBackupPortablePath) = *backup_portable_path;
  }
  if (backup_identity) {
    member(object, Key::kBackupIdentity) = backup_identity->toJSONObject();
  }
  member(object, Key::kBackupInstalled) = backup_installed;
  member(object, Key::kBackupCleaned) = backup_cleaned;
  if (temporary_identity) {
    member(object, Key::kTemporaryIdentity) = temporary_identity->toJSONObject();
  }
  member(object, Key::kTemporaryInstalled) = temporary_installed;
  if (before) {
    member(object, Key::kBefore) = DoATaskWorkspaceApplyProtocol::manifestEntryJson(*before);
  }
  if (after) {
    member(object, Key::kAfter) = DoATaskWorkspaceApplyProtocol::manifestEntryJson(*after);
  }
  if (directory_device) {
    member(object, Key::kDirectoryDevice) = *directory_device;
  }
  if (directory_inode) {
    member(object, Key::kDirectoryInode) = *directory_inode;
  }
  return object;
}

std::optional<DoATaskWorkspaceApplyJournalOperation> DoATaskWorkspaceApplyJournalOperation::fromJSONObject(
    const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  auto kind = required(object, Key::kind, readString);
  auto path = required(object, Key::kPortablePath, readString);
  auto backupPath = optionalMember(object, Key::kBackupPortablePath, readString);
  auto backupIdentity = optionalMember(object, Key::kBackupIdentity, readIdentity);
  auto backupInstalled = required(object, Key::kBackupInstalled, readBool);
  auto backupCleaned = required(object, Key::kBackupCleaned, readBool);
  auto temporaryIdentity = optionalMember(object, Key::kTemporaryIdentity, readIdentity);
  auto temporaryInstalled = required(object, Key::kTemporaryInstalled, readBool);
  auto beforeEntry = optionalMember(object, Key::kBefore, readEntry);
  auto afterEntry = optionalMember(object, Key::kAfter, readEntry);
  auto directoryDevice = optionalMember(object, Key::kDirectoryDevice, readUInt64);
  auto directoryInode = optionalMember(object, Key::kDirectoryInode, readUInt64);
  if (!kind || !path || !backupPath || !backupIdentity || !backupInstalled || !backupCleaned || !temporaryIdentity ||
      !temporaryInstalled || !beforeEntry || !afterEntry || !directoryDevice || !directoryInode) {
    return std::nullopt;
  }
  Operation operation;
  operation.kind = std::move(*kind);
  operation.portable_path = std::move(*path);
  operation.backup_portable_path = std::move(*backupPath);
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
  if (end == std::string_view::npos) {
    return false;
  }
  std::string_view upToEnd = portablePath.substr(0, end + 1);
  std::size_t slash = upToEnd.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? upToEnd : upToEnd.substr(slash + 1);
  return last.starts_with(DoATaskWorkspaceWire::kReservedArtifactPrefix);
}

WorkspaceResult<void> validateOperation(const DoATaskWorkspaceApplyJournalOperation& operation,
                                        DoATaskWorkspaceProcessOwner owner) {
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(operation.portable_path)) {
    return pathRefused();
  }
  if (operation.backup_portable_path) {
    if (!DoATaskWorkspaceApplyProtocol::isPortablePath(*operation.backup_portable_path)) {
      return pathRefused();
    }
    if (!reservedArtifactPath(*operation.backup_portable_path)) {
      return invalid();
    }
  }
  // The kind's verdict is given last, so that a broken identity is reported as the identity's.
  const bool agrees = fieldsAgreeWithKind(operation);
  const bool holdsBackup =
      operation.kind == Wire::kOperationKindModified || operation.kind == Wire::kOperationKindDeleted;
  if (holdsBackup) {
    if (!operation.backup_identity) {
      return invalid();
    }
    if (WorkspaceResult<void> checked = operation.backup_identity->validate(owner); !checked) {
      return checked;
    }
  }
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

}  // namespace zorvat
