/*
 * Turns the status record of a file into nine stored integers, tests them against an owner,
 * compares them with a later status record and carries them to and from JSON. The functions work
 * on values handed to them and touch no file. The rules on owner, link count and ranges are
 * applied when an identity is made from a status and again by `validate`; decoding from JSON
 * applies only presence, integer kind and the width of the mode. A decoded identity therefore has
 * to pass `validate` before those rules can be relied on.
 */
#include "workspace/regular_backup_identity.h"

#include <limits>
#include <string>
#include <string_view>

#include "workspace/journal_json.h"

namespace zorvat::workspace {
namespace {

using namespace JournalJson;

// The identity's JSON keys, written only here.
constexpr std::string_view kDevice = "device";
constexpr std::string_view kInode = "inode";
constexpr std::string_view kOwnerUid = "owner_uid";
constexpr std::string_view kOwnerGid = "owner_gid";
constexpr std::string_view kMode = "mode";
constexpr std::string_view kHardLinkCount = "hard_link_count";
constexpr std::string_view kByteSize = "byte_size";
constexpr std::string_view kModificationTimeSeconds = "modification_time_seconds";
constexpr std::string_view kModificationTimeNanoseconds = "modification_time_nanoseconds";

// Set-id, sticky and the nine access bits; never the type bits.
constexpr std::uint32_t kPermissionBits = 07777;
// The nanoseconds are the part of a time below one full second: 999,999,999 passes, while
// 1,000,000,000 would be a second more and is refused, as is -1.
constexpr std::int64_t kMaxNanoseconds = 999'999'999;

bool nanosecondsInRange(std::int64_t nanoseconds) { return nanoseconds >= 0 && nanoseconds <= kMaxNanoseconds; }

}  // namespace

WorkspaceResult<DoATaskWorkspaceApplyRegularBackupIdentity> DoATaskWorkspaceApplyRegularBackupIdentity::fromStat(
    const struct stat& status, ProcessOwner owner) {
  // Checked in this order so that the first broken rule decides, whatever else is wrong.
  if (!S_ISREG(status.st_mode) || status.st_dev == 0 || status.st_ino == 0 || status.st_uid != owner.uid ||
      status.st_gid != owner.gid || status.st_nlink != 1 || status.st_size < 0 ||
      !nanosecondsInRange(status.st_mtim.tv_nsec)) {
    return Failure(DoATaskWorkspaceApplyJournalError::invalid);
  }
  DoATaskWorkspaceApplyRegularBackupIdentity identity;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.owner_uid = status.st_uid;
  identity.owner_gid = status.st_gid;
  // A status mode of 0100644 is stored as 0644. The type bits can go because the check above has
  // already required a regular file.
  identity.mode = static_cast<std::uint32_t>(status.st_mode) & kPermissionBits;
  identity.hard_link_count = 1;
  identity.byte_size = status.st_size;
  identity.modification_time_seconds = status.st_mtim.tv_sec;
  identity.modification_time_nanoseconds = status.st_mtim.tv_nsec;
  return identity;
}

// The rules of `fromStat` applied to stored values, with one gap: the file type is not recorded,
// so it cannot be tested here and `matches` asks the status for it.
WorkspaceResult<void> DoATaskWorkspaceApplyRegularBackupIdentity::validate(ProcessOwner owner) const {
  // `mode` and the seconds of the modification time hold any value a file can have.
  if (device == 0 || inode == 0 || owner_uid != owner.uid || owner_gid != owner.gid || hard_link_count != 1 ||
      byte_size < 0 || !nanosecondsInRange(modification_time_nanoseconds)) {
    return Failure(DoATaskWorkspaceApplyJournalError::invalid);
  }
  return {};
}

// No owner is passed in, because the recorded owner and group are compared like the other values.
// A chmod, one more hard link or a write that moves the size or the modification time each turn
// the answer to false, even though device and inode stay the same.
bool DoATaskWorkspaceApplyRegularBackupIdentity::matches(const struct stat& status) const {
  return S_ISREG(status.st_mode) && device == static_cast<std::uint64_t>(status.st_dev) &&
         inode == static_cast<std::uint64_t>(status.st_ino) && owner_uid == status.st_uid &&
         owner_gid == status.st_gid && mode == (static_cast<std::uint32_t>(status.st_mode) & kPermissionBits) &&
         hard_link_count == static_cast<std::uint64_t>(status.st_nlink) && byte_size == status.st_size &&
         modification_time_seconds == status.st_mtim.tv_sec && modification_time_nanoseconds == status.st_mtim.tv_nsec;
}

// Written with the same key constants that `fromJSONObject` reads, so a renamed key changes both
// directions together; journals already written would then no longer decode.
Json DoATaskWorkspaceApplyRegularBackupIdentity::toJSONObject() const {
  Json object = Json::object();
  object[std::string(kDevice)] = device;
  object[std::string(kInode)] = inode;
  object[std::string(kOwnerUid)] = owner_uid;
  object[std::string(kOwnerGid)] = owner_gid;
  object[std::string(kMode)] = mode;
  object[std::string(kHardLinkCount)] = hard_link_count;
  object[std::string(kByteSize)] = byte_size;
  object[std::string(kModificationTimeSeconds)] = modification_time_seconds;
  object[std::string(kModificationTimeNanoseconds)] = modification_time_nanoseconds;
  return object;
}

std::optional<DoATaskWorkspaceApplyRegularBackupIdentity> DoATaskWorkspaceApplyRegularBackupIdentity::fromJSONObject(
    const Json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> readDevice = required(object, kDevice, readUInt64);
  const std::optional<std::uint64_t> readInode = required(object, kInode, readUInt64);
  const std::optional<std::uint64_t> readOwnerUid = required(object, kOwnerUid, readUInt64);
  const std::optional<std::uint64_t> readOwnerGid = required(object, kOwnerGid, readUInt64);
  const std::optional<std::uint64_t> readMode = required(object, kMode, readUInt64);
  const std::optional<std::uint64_t> readHardLinkCount = required(object, kHardLinkCount, readUInt64);
  const std::optional<std::int64_t> readByteSize = required(object, kByteSize, readInt64);
  const std::optional<std::int64_t> readSeconds = required(object, kModificationTimeSeconds, readInt64);
  const std::optional<std::int64_t> readNanoseconds = required(object, kModificationTimeNanoseconds, readInt64);
  // The mode is read as 64 bits, so it is bounded before the cast below: 4294967296 would
  // otherwise shrink to 0 and pass for a real mode. A zero device, a foreign owner or a link count
  // of 2 still decodes here; `validate` refuses those.
  if (!readDevice || !readInode || !readOwnerUid || !readOwnerGid || !readMode ||
      *readMode > std::numeric_limits<std::uint32_t>::max() || !readHardLinkCount || !readByteSize || !readSeconds ||
      !readNanoseconds) {
    return std::nullopt;
  }
  DoATaskWorkspaceApplyRegularBackupIdentity identity;
  identity.device = *readDevice;
  identity.inode = *readInode;
  identity.owner_uid = *readOwnerUid;
  identity.owner_gid = *readOwnerGid;
  identity.mode = static_cast<std::uint32_t>(*readMode);
  identity.hard_link_count = *readHardLinkCount;
  identity.byte_size = *readByteSize;
  identity.modification_time_seconds = *readSeconds;
  identity.modification_time_nanoseconds = *readNanoseconds;
  return identity;
}

}  // namespace zorvat::workspace
