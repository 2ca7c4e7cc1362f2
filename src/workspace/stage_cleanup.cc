#include "workspace/stage_cleanup.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "workspace/held_inherited_root.h"
#include "workspace/portable_path.h"
#include "workspace/root.h"
#include "workspace/wire.h"
#include "workspace/workspace_lock.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {
namespace {

// Each entry is isolated under a fresh name of this form in its own folder before it is deleted.
constexpr std::string_view kCleanupEntryPrefix = ".zorvat-do-a-task-cleanup-entry-";
constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t kPermissionBits = 07777;

// What every later look at the same object must show again.
bool sameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
         (a.st_mode & kPermissionBits) == (b.st_mode & kPermissionBits);
}

EngineFailure pathRefusal() { return ProtocolFailure{std::string(ApplyProtocolReason::kPath)}; }

// The parent's entry of that name is the held stage: a private directory of the same identity.
WorkspaceResult<void> requireHeldLocator(FileSystem& fs, int parent, const std::string& leaf, const struct stat& held) {
  const auto status = fs.fstatAt(parent, leaf, AT_SYMLINK_NOFOLLOW);
  if (!status || !S_ISDIR(status->st_mode) || !sameIdentity(*status, held) || !satisfiesPrivateMode(status->st_mode)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return {};
}

// The names of one folder of the stage, checked and sorted. Names are taken as listed, in
// whatever normal form the tool that made them used, and never converted, so each one still opens
// the entry it came from; two names that are the same text once composed and lowercased are
// refused, as they would be one path in a manifest.
WorkspaceResult<std::vector<std::string>> names(FileSystem& fs, int directory) {
  const auto opened = fs.openAt(directory, ".", kFolderOpenFlags, 0);
  if (!opened) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  OwnedDescriptor listing(fs, *opened);
  auto listed = fs.listDirectory(listing.get());
  if (!listed) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  std::vector<std::pair<std::string, std::string>> keyed;  // NFC form, name as listed
  std::unordered_set<std::string> caseKeys;
  for (DirectoryEntry& entry : *listed) {
    if (!isValidUtf8(entry.name)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    if (!DoATaskWorkspaceApplyProtocol::isPortablePathInAnyNormalForm(entry.name)) return Failure(pathRefusal());
    if (!caseKeys.insert(DoATaskWorkspaceApplyProtocol::caseCollisionKey(entry.name)).second) {
      return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    }
    keyed.emplace_back(nfc(entry.name), std::move(entry.name));
  }
  // Unsigned byte order of NFC UTF-8 is the order of the scalars.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> result;
  result.reserve(keyed.size());
  for (auto& [key, name] : keyed) result.push_back(std::move(name));
  return result;
}

// An entry the cleanup may take: on the stage's device and mount, no link, and a single-link
// regular file when it is not a folder. Its status, for the checks that follow.
WorkspaceResult<struct stat> lookAtEntry(FileSystem& fs, int directory, const std::string& name,
                                         const DoATaskWorkspaceRoot& stage) {
  const auto looked = fs.fstatAt(directory, name, AT_SYMLINK_NOFOLLOW);
  if (!looked || static_cast<std::uint64_t>(looked->st_dev) != stage.device || S_ISLNK(looked->st_mode)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (auto mounted = requireRootMountAt(fs, stage, directory, name); !mounted) return Failure(mounted.error());
  if (!S_ISDIR(looked->st_mode) && (!S_ISREG(looked->st_mode) || looked->st_nlink != 1))
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  return *looked;
}

// Opens a folder of the stage by name and proves the descriptor is the folder that was looked at.
WorkspaceResult<OwnedDescriptor> openLookedFolder(FileSystem& fs, int directory, const std::string& name,
                                                  const struct stat& looked, const DoATaskWorkspaceRoot& stage) {
  if (!satisfiesPrivateMode(looked.st_mode)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  const auto opened = fs.openAt(directory, name, kFolderOpenFlags, 0);
  if (!opened) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  OwnedDescriptor child(fs, *opened);
  const auto held = fs.fstat(child.get());
  if (!held || !sameIdentity(*held, looked)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  if (auto mounted = requireRootMount(fs, stage, child.get()); !mounted) return Failure(mounted.error());
  return child;
}

// Whatever would stop the removal (a link, a special file, a hard link, a folder open to others,
// colliding names), found while the stage still has its own name: a stage refused here stays where
// the host knows it, and a later run removes it once it is fit to be removed.
WorkspaceResult<void> checkChildren(FileSystem& fs, int directory, const DoATaskWorkspaceRoot& stage) {
  auto listed = names(fs, directory);
  if (!listed) return Failure(listed.error());
  for (const std::string& name : *listed) {
    const auto looked = lookAtEntry(fs, directory, name, stage);
    if (!looked) return Failure(looked.error());
    if (!S_ISDIR(looked->st_mode)) continue;
    const auto child = openLookedFolder(fs, directory, name, *looked, stage);
    if (!child) return Failure(child.error());
    if (auto checked = checkChildren(fs, child->get(), stage); !checked) return checked;
  }
  return {};
}

WorkspaceResult<void> removeChildren(FileSystem& fs, int directory, const DoATaskWorkspaceRoot& stage);

// A folder of the stage, already under its cleanup name: emptied through a descriptor proven to be
// it (its removals synced there), then removed once the name still shows the same folder.
WorkspaceResult<void> removeFolder(FileSystem& fs, int directory, const std::string& isolated,
                                   const struct stat& looked, const DoATaskWorkspaceRoot& stage) {
  const auto child = openLookedFolder(fs, directory, isolated, looked, stage);
  if (!child) return Failure(child.error());
  if (auto emptied = removeChildren(fs, child->get(), stage); !emptied) return emptied;
  const auto again = fs.fstatAt(directory, isolated, AT_SYMLINK_NOFOLLOW);
  if (!again || !sameIdentity(*again, looked)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  if (!fs.unlinkAt(directory, isolated, AT_REMOVEDIR)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  return {};
}

// Removes one entry; its folder is synced by the caller once every entry there is gone.
WorkspaceResult<void> removeEntry(FileSystem& fs, int directory, const std::string& name,
                                  const DoATaskWorkspaceRoot& stage) {
  const auto looked = lookAtEntry(fs, directory, name, stage);
  if (!looked) return Failure(looked.error());
  const bool folder = S_ISDIR(looked->st_mode);

  const std::string isolated = std::string(kCleanupEntryPrefix) + uuidV4Lower();
  if (!fs.renameAt(directory, name, directory, isolated, RENAME_NOREPLACE))
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  const auto moved = fs.fstatAt(directory, isolated, AT_SYMLINK_NOFOLLOW);
  if (!moved || !sameIdentity(*moved, *looked)) {
    (void)fs.renameAt(directory, isolated, directory, name, RENAME_NOREPLACE);
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (folder) {
    if (auto removed = removeFolder(fs, directory, isolated, *looked, stage); !removed) return removed;
  } else {
    if (moved->st_nlink != 1) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
    if (!fs.unlinkAt(directory, isolated, 0)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  }
  return {};
}

// Depth first in name order. The folder is synced once, after its last removal: one flush makes
// all of them durable together, before the folder itself is removed or the mode answers. A crash
// before it loses nothing that was not being removed anyway.
WorkspaceResult<void> removeChildren(FileSystem& fs, int directory, const DoATaskWorkspaceRoot& stage) {
  auto listed = names(fs, directory);
  if (!listed) return Failure(listed.error());
  for (const std::string& name : *listed) {
    if (auto removed = removeEntry(fs, directory, name, stage); !removed) return removed;
  }
  if (!listed->empty() && !fs.fsync(directory)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  return {};
}

// The stage, under its tombstone name, emptied and proven to be the held folder, still private and
// empty, with every step synced.
WorkspaceResult<void> emptyTombstone(FileSystem& fs, int parentFd, int stageFd, const std::string& tombstone,
                                     const struct stat& held, const DoATaskWorkspaceRoot& stage) {
  if (!fs.fsync(parentFd)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  if (auto emptied = removeChildren(fs, stageFd, stage); !emptied) return emptied;
  const auto after = fs.fstat(stageFd);
  if (!after || !sameIdentity(*after, held)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  auto left = names(fs, stageFd);
  if (!left) return Failure(left.error());
  if (!left->empty()) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  if (!fs.fsync(stageFd)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  if (auto located = requireHeldLocator(fs, parentFd, tombstone, held); !located) return located;
  if (!fs.fsync(parentFd)) return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  return {};
}

bool isStageLeaf(const std::string& leaf) {
  return leaf.starts_with(Wire::kStageLeafPrefix) && leaf.find('/') == std::string::npos;
}

}  // namespace

std::string tombstoneIdentitySha256(std::uint64_t device, std::uint64_t inode, const std::string& tombstoneLeaf) {
  return sha256Hex(std::to_string(device) + ":" + std::to_string(inode) + ":" + tombstoneLeaf);
}

WorkspaceResult<DoATaskWorkspaceNativeStageCleanupReceipt> removePrivateStage(FileSystem& fs,
                                                                              int inheritedParentDescriptor,
                                                                              int inheritedStageDescriptor,
                                                                              const std::string& stageLeaf) {
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(stageLeaf)) return Failure(pathRefusal());
  if (!isStageLeaf(stageLeaf)) return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  auto parent = holdInheritedRoot(fs, inheritedParentDescriptor, false);
  if (!parent) return Failure(parent.error());
  auto stage = holdInheritedRoot(fs, inheritedStageDescriptor, true);
  if (!stage) return Failure(stage.error());
  if (stage->root.device != parent->root.device || stage->root.inode == parent->root.inode) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  const int parentFd = parent->hold.get();
  const int stageFd = stage->hold.get();
  // An apply, recovery or read-back that still reads the stage holds it: the stage stays as it is.
  const auto lock = WorkspaceLock::take(fs, stageFd);
  if (!lock) return Failure(lock.error());

  const auto held = fs.fstat(stageFd);
  if (!held || !satisfiesPrivateMode(held->st_mode) || !S_ISDIR(held->st_mode)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (auto located = requireHeldLocator(fs, parentFd, stageLeaf, *held); !located) return Failure(located.error());

  if (auto fit = checkChildren(fs, stageFd, stage->root); !fit) return Failure(fit.error());

  const std::string tombstone = std::string(Wire::kCleanupTombstonePrefix) + uuidV4Lower();
  if (!fs.renameAt(parentFd, stageLeaf, parentFd, tombstone, RENAME_NOREPLACE))
    return Failure(DoATaskWorkspaceApplyBrokerError::applyFailed);
  if (auto located = requireHeldLocator(fs, parentFd, tombstone, *held); !located) {
    (void)fs.renameAt(parentFd, tombstone, parentFd, stageLeaf, RENAME_NOREPLACE);
    return Failure(located.error());
  }
  if (auto emptied = emptyTombstone(fs, parentFd, stageFd, tombstone, *held, stage->root); !emptied) {
    // No later run may name a tombstone: what is left of the stage goes back under its own name
    // (still the held stage, and only where that name is free), where the next run can remove it.
    if (requireHeldLocator(fs, parentFd, tombstone, *held) &&
        fs.renameAt(parentFd, tombstone, parentFd, stageLeaf, RENAME_NOREPLACE)) {
      (void)fs.fsync(parentFd);
    }
    return Failure(emptied.error());
  }

  DoATaskWorkspaceNativeStageCleanupReceipt receipt;
  receipt.version = std::string(Wire::kStageCleanupVersion);
  receipt.status = std::string(Wire::kStageCleanupStatusContentsRemoved);
  receipt.tombstone_leaf = tombstone;
  receipt.tombstone_identity_sha256 = tombstoneIdentitySha256(static_cast<std::uint64_t>(held->st_dev),
                                                              static_cast<std::uint64_t>(held->st_ino), tombstone);
  return receipt;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
