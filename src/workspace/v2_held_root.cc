/*
 * Opens a session's root folders and proves that each is the folder its message describes.
 * openRoot opens the path first and then compares the stated identity with the status of the open
 * descriptor, so a later rename of the path cannot change what is held. validateRootPair relates
 * roots that are already open: the source must be neither the stage nor its parent, and the stage
 * must be found under its own name in that parent.
 */
#include "workspace/v2_held_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "base/digest.h"
#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;
constexpr auto kUnavailable = DoATaskWorkspaceNativeV2SessionError::unavailable;
constexpr std::size_t kMaxLocatorPathBytes = 32'768;
constexpr std::uint64_t kMaxMode = 07777;
constexpr mode_t kGroupAndOtherBits = 077;

// An inode number is unique only within its device, so both are compared. Owner and mode are left
// out because they can change while the folder stays the same.
bool sameFolder(const DoATaskWorkspaceNativeV2ExpectedIdentity& a, const DoATaskWorkspaceNativeV2ExpectedIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The mask drops the file type bits: a folder's 040700 becomes 0700, the form in which a stated
// mode is compared.
DoATaskWorkspaceNativeV2ExpectedIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint32_t>(status.st_gid),
          static_cast<std::uint16_t>(status.st_mode & 07777)};
}

// The last component of a file path, trailing "/" ignored.
std::string_view leafOf(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // With trailing slashes gone, "/a/b//" gives "b", while "/" gives an empty leaf, which
  // validateRootPair refuses.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

NativeV2Result<DoATaskWorkspaceNativeV2ExpectedIdentity> identity(const Json& object) {
  // An extra key is refused as well as a missing one, so nothing in the object goes unread.
  if (!hasExactKeys(object, {NativeV2Wire::Key::kDevice, NativeV2Wire::Key::kInode, NativeV2Wire::Key::kOwnerUid,
                             NativeV2Wire::Key::kOwnerGid, NativeV2Wire::Key::kMode})) {
    return Failure(kInvalid);
  }
  const auto device = unsignedCounter(object, NativeV2Wire::Key::kDevice);
  const auto inode = unsignedCounter(object, NativeV2Wire::Key::kInode);
  const auto ownerUid = unsignedCounter(object, NativeV2Wire::Key::kOwnerUid);
  const auto ownerGid = unsignedCounter(object, NativeV2Wire::Key::kOwnerGid);
  const auto mode = unsignedCounter(object, NativeV2Wire::Key::kMode);
  if (!device || !inode || !ownerUid || !ownerGid || !mode) return Failure(kInvalid);
  constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();
  // Checked before the narrowing casts: an owner of 4294967296 would otherwise become 0, the
  // superuser. The mode arrives as a plain number, so 0700 is stated as 448 and the highest
  // accepted value is 4095.
  if (*inode < 1 || *ownerUid > kMaxId || *ownerGid > kMaxId || *mode > kMaxMode) return Failure(kInvalid);
  return DoATaskWorkspaceNativeV2ExpectedIdentity{*device, *inode, static_cast<std::uint32_t>(*ownerUid),
                                                  static_cast<std::uint32_t>(*ownerGid),
                                                  static_cast<std::uint16_t>(*mode)};
}

std::string identityHash(const DoATaskWorkspaceNativeV2ExpectedIdentity& identity) {
  // Device 1, inode 42, owner 501, group 20 and mode 0700 give "1:42:501:20:448". The colons keep
  // neighbouring numbers apart, and any change to this text changes every digest.
  const std::string text = std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
                           std::to_string(identity.ownerUid) + ":" + std::to_string(identity.ownerGid) + ":" +
                           std::to_string(identity.mode);
  return sha256Hex(text);
}

NativeV2Result<DoATaskWorkspaceNativeV2HeldRoot> openRoot(FileSystem& fileSystem, const Json& root,
                                                          bool privateModeRequired) {
  if (!hasExactKeys(root, {NativeV2Wire::Key::kLocatorPath, NativeV2Wire::Key::kIdentity})) return Failure(kInvalid);
  auto path = string(root, NativeV2Wire::Key::kLocatorPath);
  // string has already refused an empty text, so front() is valid. Requiring a leading "/" keeps
  // the path from being resolved against the working directory.
  if (!path || path->front() != '/' || path->size() > kMaxLocatorPathBytes) return Failure(kInvalid);
  const auto identityObject = object(root, NativeV2Wire::Key::kIdentity);
  if (!identityObject) return Failure(kInvalid);
  const auto stated = identity(**identityObject);
  if (!stated) return Failure(kInvalid);

  // Only the last component is kept from being a link; a link earlier in the path is the host's
  // own choice of where the folder lives.
  const auto opened = fileSystem.openAt(AT_FDCWD, *path, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC, 0);
  // A folder that cannot be opened is `unavailable`; one that opens but does not match its
  // description is `invalid`.
  if (!opened) return Failure(kUnavailable);
  const auto status = fileSystem.fstat(*opened);
  // The status result is tested first because the later terms read through it. Where a private
  // mode is required, 0750 fails since 0750 & 077 is 050, even if the message states 0750 too;
  // 0700 passes.
  const bool matches = status && S_ISDIR(status->st_mode) && identityOf(*status) == *stated &&
                       !(privateModeRequired && (status->st_mode & kGroupAndOtherBits) != 0);
  if (!matches) {
    (void)fileSystem.close(*opened);
    return Failure(kInvalid);
  }
  // On success the descriptor stays open and leaves with the returned root.
  return DoATaskWorkspaceNativeV2HeldRoot{*opened, std::move(*path), *stated, privateModeRequired};
}

NativeV2Result<void> validateRootPair(FileSystem& fileSystem, const DoATaskWorkspaceNativeV2HeldRoot& source,
                                      const DoATaskWorkspaceNativeV2HeldRoot& staging,
                                      const DoATaskWorkspaceNativeV2HeldRoot& parent) {
  // Nothing is closed in this function, so after a refusal the three descriptors are still open.
  if (sameFolder(source.identity, staging.identity)) return Failure(kInvalid);
  if (staging.identity.device != parent.identity.device) return Failure(kInvalid);
  if (sameFolder(source.identity, parent.identity)) return Failure(kInvalid);
  const std::string_view leaf = leafOf(staging.locatorPath);
  if (leaf.empty() || !leaf.starts_with(Wire::kStageLeafPrefix)) return Failure(kInvalid);
  // The stage must be the entry of that name directly inside the held parent, not merely a folder
  // somewhere on the same device.
  const auto entry = fileSystem.fstatAt(parent.descriptor, std::string(leaf), AT_SYMLINK_NOFOLLOW);
  // The lookup does not follow links, so a link with the stage's name fails the folder test even
  // if it points to the stage.
  if (!entry || !S_ISDIR(entry->st_mode)) return Failure(kInvalid);
  const DoATaskWorkspaceNativeV2ExpectedIdentity found = identityOf(*entry);
  // The mode is not compared here; openRoot has compared it on the stage's own descriptor.
  if (!sameFolder(found, staging.identity) || found.ownerUid != staging.identity.ownerUid ||
      found.ownerGid != staging.identity.ownerGid) {
    return Failure(kInvalid);
  }
  return {};
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
