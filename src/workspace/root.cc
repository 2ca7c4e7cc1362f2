/*
 * Opens and proves root folders, then runs file operations on paths below them without trusting
 * any folder name twice. A root is first made by `resolveRoot` or `resolveInheritedRoot` and
 * carries a held descriptor with the recorded device, inode and, where known, mount id. The
 * operations on relative paths go through `openRelativeParent`, which checks the root again and
 * walks down folder by folder to the parent; the system call then gets that descriptor and the
 * last name. Failed system calls there are reported as POSIX errors, broken folder rules as
 * `invalidBoundary`.
 */
#include "workspace/root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/unicode.h"
#include "workspace/apply_protocol.h"
#include "workspace/portable_path.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view kDescriptorFolder = "/dev/fd/";

bool isFolder(const struct stat& status) { return S_ISDIR(status.st_mode); }

// Inode numbers repeat across devices, so both values are needed to tell objects apart.
bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The private mode is tested on each call, not only when the root is made, so a later chmod that
// opens the folder to others is noticed.
bool isRecordedFolder(const struct stat& status, const DoATaskWorkspaceRoot& root) {
  return isFolder(status) && static_cast<std::uint64_t>(status.st_dev) == root.device &&
         static_cast<std::uint64_t>(status.st_ino) == root.inode &&
         (!root.privateModeRequired || satisfiesPrivateMode(status.st_mode));
}

EngineFailure pathRefusal() { return ProtocolFailure{std::string(ApplyProtocolReason::kPath)}; }

WorkspaceResult<void> fromStatus(const SysStatus& status) {
  if (!status) {
    return Failure(posixFailure(status.error()));
  }
  return {};
}

// The mount id of a held folder; failing to learn it is an unsafe root.
WorkspaceResult<std::optional<std::uint64_t>> heldMountId(FileSystem& fs, int descriptor) {
  // An empty name with AT_EMPTY_PATH asks about the descriptor itself. A successful answer may
  // still hold no id; the root is then accepted, and the later mount checks pass without a lookup.
  auto mount = fs.mountIdAt(descriptor, "", AT_EMPTY_PATH);
  if (!mount) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return *mount;
}

WorkspaceResult<void> onRootMount(const DoATaskWorkspaceRoot& root,
                                  const SysResult<std::optional<std::uint64_t>>& mount) {
  // This compares two optionals. The callers come here only when the root has an id, so a lookup
  // that succeeds without one counts as different and is refused.
  if (!mount || *mount != root.mountId) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return {};
}

// The checks that follow the descriptor of a root resolved from a path: it, the path itself and
// the path's canonical form must all be the one folder.
WorkspaceResult<DoATaskWorkspaceRoot> proveResolvedRoot(FileSystem& fs, OwnedDescriptor descriptor,
                                                        const std::string& path, bool privateModeRequired) {
  // The held descriptor is the reference for what follows: the path is compared with it, and the
  // canonical path with the path, so all three end up being one object.
  const auto held = fs.fstat(descriptor.get());
  if (!held || !isFolder(*held) || (privateModeRequired && !satisfiesPrivateMode(held->st_mode))) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  const auto canonical = fs.realPath(path);
  if (!canonical) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  // A final symbolic link is refused here even though realpath went through it.
  const auto named = fs.fstatAt(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW);
  if (!named || !isFolder(*named) || !sameObject(*named, *held)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  // The canonical path is looked up again because it will be the root's locator; a folder swapped
  // since the call to `realPath` is caught here.
  const auto resolved = fs.fstatAt(AT_FDCWD, *canonical, AT_SYMLINK_NOFOLLOW);
  if (!resolved || !isFolder(*resolved) || !sameObject(*resolved, *named) ||
      (privateModeRequired && !satisfiesPrivateMode(resolved->st_mode))) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  auto mount = heldMountId(fs, descriptor.get());
  if (!mount) {
    return Failure(mount.error());
  }
  DoATaskWorkspaceRoot root;
  root.mountId = *mount;
  root.path = *canonical;
  root.locatorPath = *canonical;
  root.device = static_cast<std::uint64_t>(held->st_dev);
  root.inode = static_cast<std::uint64_t>(held->st_ino);
  root.privateModeRequired = privateModeRequired;
  // The root takes over the descriptor only after the last check, so a refused root hands none to
  // the caller.
  root.descriptor = descriptor.release();
  return root;
}

// Purely lexical: empty and "." components dropped, ".." takes the previous one away.
std::string standardisedAbsolutePath(std::string_view path) {
  // The pieces are views into `path` and are copied only when the result is put together. Example:
  // "/a/./b/../c/" leaves "a" and "c" and gives "/a/c".
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // The limit is inclusive so that the piece after a final slash is visited too; it is empty and
  // gets dropped. `start` then passes the size and the loop ends.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    std::string_view piece = path.substr(start, slash - start);
    if (piece == "..") {
      // At the top there is nothing to take away, so "/.." gives "/".
      if (!components.empty()) {
        components.pop_back();
      }
    } else if (!piece.empty() && piece != ".") {
      components.push_back(piece);
    }
    start = slash + 1;
  }
  std::string standardised;
  for (std::string_view component : components) {
    standardised += '/';
    standardised += component;
  }
  // The result starts with a slash even for relative input: "a/b" becomes "/a/b".
  // `stagingLocation` relies on that difference to refuse relative paths.
  return standardised.empty() ? std::string("/") : standardised;
}

// A symbolic link is reported as the link itself, so callers that ask for a file or folder do not
// accept its target.
WorkspaceResult<struct stat> statAt(FileSystem& fs, int parent, const std::string& leaf) {
  auto status = fs.fstatAt(parent, leaf, AT_SYMLINK_NOFOLLOW);
  if (!status) {
    return Failure(posixFailure(status.error()));
  }
  return *status;
}

// Runs the call on both parents; the first walk's folder stays open while the second path is walked.
WorkspaceResult<void> renameWithFlags(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view from,
                                      std::string_view to, unsigned flags) {
  // Both parents are opened before the rename, so a bad second path fails while both names are
  // still untouched.
  auto first = openRelativeParent(fs, root, from);
  if (!first) {
    return Failure(first.error());
  }
  auto second = openRelativeParent(fs, root, to);
  if (!second) {
    return Failure(second.error());
  }
  return fromStatus(fs.renameAt(first->descriptor.get(), first->leaf, second->descriptor.get(), second->leaf, flags));
}

}  // namespace

// Codes such as 0 or -1 become EIO, while ENOENT passes unchanged. Callers that compare with
// ENOENT can therefore not mistake a nonsensical code for a missing file.
PosixFailure posixFailure(int code) {
  // glibc names every errno it defines; anything else is not a POSIX error of this platform.
  if (code <= 0 || strerrorname_np(code) == nullptr) {
    return PosixFailure{EIO};
  }
  return PosixFailure{code};
}

PosixFailure posixFailure(const SystemError& error) { return posixFailure(error.code); }

// No bit for group or others may be set: 0700 passes, while 0750 leaves 050 under the mask and is
// refused.
bool satisfiesPrivateMode(mode_t mode) { return (mode & 077) == 0; }

WorkspaceResult<DoATaskWorkspaceRoot> resolveRoot(FileSystem& fs, const std::string& path, bool privateModeRequired,
                                                  std::optional<int> inheritedDescriptor) {
  // A given descriptor is duplicated, so the caller's own stays open and independent of the root.
  // The path still matters in that case, because the proof demands that it names the same folder.
  const auto opened =
      inheritedDescriptor ? fs.duplicate(*inheritedDescriptor) : fs.openAt(AT_FDCWD, path, kFolderOpenFlags, 0);
  if (!opened) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return proveResolvedRoot(fs, OwnedDescriptor(fs, *opened), path, privateModeRequired);
}

// With no path to compare against, only the folder type, the private mode and the mount id can be
// checked here.
WorkspaceResult<DoATaskWorkspaceRoot> resolveInheritedRoot(FileSystem& fs, int descriptor, bool privateModeRequired) {
  const auto duplicated = fs.duplicate(descriptor);
  if (!duplicated) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  OwnedDescriptor held(fs, *duplicated);
  const auto status = fs.fstat(held.get());
  if (!status || !isFolder(*status) || (privateModeRequired && !satisfiesPrivateMode(status->st_mode))) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  auto mount = heldMountId(fs, held.get());
  if (!mount) {
    return Failure(mount.error());
  }
  DoATaskWorkspaceRoot root;
  root.mountId = *mount;
  // The number is that of the duplicate: if descriptor 5 is passed in and duplicated as 9, the
  // path is "/dev/fd/9". The text has a meaning only in this process and while the root's
  // descriptor stays open.
  root.path = std::string(kDescriptorFolder) + std::to_string(held.get());
  root.locatorPath = root.path;
  root.device = static_cast<std::uint64_t>(status->st_dev);
  root.inode = static_cast<std::uint64_t>(status->st_ino);
  root.privateModeRequired = privateModeRequired;
  root.descriptor = held.release();
  return root;
}

WorkspaceResult<StagingLocation> stagingLocation(std::string_view path) {
  const std::string standardised = standardisedAbsolutePath(path);
  // Nothing is repaired for the caller. "/a//b", "/a/b/" and "a/b" all differ from their standard
  // form and are refused, and so is "/", which has no leaf.
  if (standardised != path || standardised == "/") {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  const std::size_t lastSlash = standardised.rfind('/');
  StagingLocation location;
  location.leaf = standardised.substr(lastSlash + 1);
  // "/a/b" splits into "/a" and "b". For "/b" the last slash is the first character, so the parent
  // has to be set to "/" instead of an empty string.
  location.parentPath = lastSlash == 0 ? std::string("/") : standardised.substr(0, lastSlash);
  const std::string_view leaf = location.leaf;
  if (leaf.empty() || leaf == "." || leaf == "..") {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  if (leaf.find('/') != std::string_view::npos || leaf.find('\\') != std::string_view::npos) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  // UTF-8 is tested first so that the normal form is asked only of valid text. Requiring NFC
  // leaves one accepted spelling for a name with accents.
  if (!isValidUtf8(leaf) || !isNfc(leaf) || location.parentPath.empty()) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return location;
}

// Only the held descriptor is asked, so a root that was merely renamed still passes.
WorkspaceResult<void> verifyRoot(FileSystem& fs, const DoATaskWorkspaceRoot& root) {
  const auto status = fs.fstat(root.descriptor);
  if (!status || !isRecordedFolder(*status, root)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return {};
}

// Adds to `verifyRoot` that the recorded path still leads to the same folder; a root that was
// renamed or replaced at its path fails here.
WorkspaceResult<void> verifyRootAndLocator(FileSystem& fs, const DoATaskWorkspaceRoot& root) {
  if (auto held = verifyRoot(fs, root); !held) {
    return held;
  }
  const auto located = fs.fstatAt(AT_FDCWD, root.locatorPath, AT_SYMLINK_NOFOLLOW);
  if (!located || !isRecordedFolder(*located, root)) {
    return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
  }
  return {};
}

// A root or stage that fails its own check is an error, whereas a leaf that does not lead to the
// stage is the plain answer false.
WorkspaceResult<bool> stageIsHeldChild(FileSystem& fs, const DoATaskWorkspaceRoot& stage,
                                       const DoATaskWorkspaceRoot& parent, const std::string& leaf) {
  if (auto held = verifyRoot(fs, parent); !held) {
    return Failure(held.error());
  }
  if (auto held = verifyRoot(fs, stage); !held) {
    return Failure(held.error());
  }
  // A name with a slash would be resolved through folders that nobody checked.
  if (leaf.empty() || leaf.find('/') != std::string::npos) {
    return false;
  }
  const auto status = fs.fstatAt(parent.descriptor, leaf, AT_SYMLINK_NOFOLLOW);
  // Any failed lookup counts as "not the child", not only a missing name.
  if (!status) {
    return false;
  }
  const auto device = static_cast<std::uint64_t>(status->st_dev);
  return isFolder(*status) && device == parent.device && device == stage.device &&
         static_cast<std::uint64_t>(status->st_ino) == stage.inode;
}

// A bind mount of the same file system shows the same device number, so the device check alone
// would let it through; the mount id tells the two apart. A root without an id passes unchecked.
WorkspaceResult<void> requireRootMount(FileSystem& fs, const DoATaskWorkspaceRoot& root, int descriptor) {
  if (!root.mountId) {
    return {};
  }
  return onRootMount(root, fs.mountIdAt(descriptor, "", AT_EMPTY_PATH));
}

WorkspaceResult<void> requireRootMountAt(FileSystem& fs, const DoATaskWorkspaceRoot& root, int folder,
                                         const std::string& name) {
  if (!root.mountId) {
    return {};
  }
  // Asks by name without opening the object, and a symbolic link is not followed.
  return onRootMount(root, fs.mountIdAt(folder, name, AT_SYMLINK_NOFOLLOW));
}

// For "a/b/c.txt" it opens "a", then "b", and returns the descriptor of "b" with the leaf "c.txt".
// The leaf is not looked at, so it may be missing. A path without a slash gives the root folder
// itself as the parent.
WorkspaceResult<RelativeParent> openRelativeParent(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                   std::string_view path) {
  if (auto held = verifyRoot(fs, root); !held) {
    return Failure(held.error());
  }
  if (!DoATaskWorkspaceApplyProtocol::isPortablePath(path)) {
    return Failure(pathRefusal());
  }
  // The walk replaces its current descriptor at every level, so it starts from a duplicate and
  // leaves the root's own alone.
  const auto duplicated = fs.duplicate(root.descriptor);
  if (!duplicated) {
    return Failure(posixFailure(duplicated.error()));
  }
  OwnedDescriptor current(fs, *duplicated);
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    const std::string component(path.substr(start, slash - start));
    start = slash + 1;
    // One component per call, because O_NOFOLLOW guards only the last name of a path; opening
    // "a/b" at once would follow a link at "a".
    const auto opened = fs.openAt(current.get(), component, kFolderOpenFlags, 0);
    if (!opened) {
      // Only a missing folder is "absent"; a link, a file or a refused open on the way is unsafe.
      if (opened.error().code == ENOENT) {
        return Failure(PosixFailure{ENOENT});
      }
      return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    }
    OwnedDescriptor next(fs, *opened);
    const auto status = fs.fstat(next.get());
    // Each level is held to the root's rules, so a folder below it on another device, or one open
    // to others under a private root, ends the walk.
    if (!status || !isFolder(*status) || static_cast<std::uint64_t>(status->st_dev) != root.device ||
        (root.privateModeRequired && !satisfiesPrivateMode(status->st_mode))) {
      return Failure(DoATaskWorkspaceApplyBrokerError::invalidBoundary);
    }
    if (auto mounted = requireRootMount(fs, root, next.get()); !mounted) {
      return Failure(mounted.error());
    }
    // The next step starts from the folder that was just proven, not from its name.
    current = std::move(next);
  }
  RelativeParent parent;
  parent.descriptor = std::move(current);
  parent.leaf = std::string(path.substr(start));
  return parent;
}

WorkspaceResult<struct stat> statRelative(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path) {
  return withRelativeParent(fs, root, path,
                            [&](int parent, const std::string& leaf) { return statAt(fs, parent, leaf); });
}

// The flags go to the open unchanged, so refusing a symbolic link at the leaf is up to the caller
// through O_NOFOLLOW. `mode` counts only together with O_CREAT.
WorkspaceResult<OwnedDescriptor> openRelativeFile(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                  std::string_view path, int flags, mode_t mode) {
  return withRelativeParent(fs, root, path,
                            [&](int parent, const std::string& leaf) -> WorkspaceResult<OwnedDescriptor> {
                              const auto opened = fs.openAt(parent, leaf, flags, (flags & O_CREAT) != 0 ? mode : 0);
                              if (!opened) {
                                return Failure(posixFailure(opened.error()));
                              }
                              OwnedDescriptor file(fs, *opened);
                              // A single file can be a mount point too, which the checks on its
                              // parent folders cannot show.
                              if (auto mounted = requireRootMount(fs, root, file.get()); !mounted) {
                                return Failure(mounted.error());
                              }
                              return file;
                            });
}

WorkspaceResult<void> mkdirRelative(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path,
                                    mode_t mode) {
  return withRelativeParent(
      fs, root, path, [&](int parent, const std::string& leaf) { return fromStatus(fs.mkdirAt(parent, leaf, mode)); });
}

WorkspaceResult<void> unlinkRelative(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path,
                                     bool directory) {
  return withRelativeParent(fs, root, path, [&](int parent, const std::string& leaf) {
    // The two kinds do not mix: AT_REMOVEDIR takes only an empty directory, and 0 refuses a
    // directory.
    return fromStatus(fs.unlinkAt(parent, leaf, directory ? AT_REMOVEDIR : 0));
  });
}

WorkspaceResult<void> renameExclusive(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view from,
                                      std::string_view to) {
  // The kernel tests the target and renames in one step, which closes the gap that a separate
  // `ensureAbsent` leaves open.
  return renameWithFlags(fs, root, from, to, RENAME_NOREPLACE);
}

WorkspaceResult<void> renameSwap(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view first,
                                 std::string_view second) {
  // Both names must exist. They change places in one step, so neither is missing in between.
  return renameWithFlags(fs, root, first, second, RENAME_EXCHANGE);
}

// Names live in the folder, so a rename or deletion is made durable by syncing the parent, not the
// file.
WorkspaceResult<void> syncRelativeParent(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path) {
  return withRelativeParent(fs, root, path,
                            [&](int parent, const std::string&) { return fromStatus(fs.fsync(parent)); });
}

// Paths are grouped by the text of their folder. For "a/x", "a/y" and "b" the folder "a" is synced
// once and then the root, whose folder text is empty. The first failure ends the call and leaves
// the remaining folders unsynced.
WorkspaceResult<void> syncRelativeParents(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                          std::initializer_list<std::string_view> paths) {
  std::vector<std::string_view> synced;
  for (std::string_view path : paths) {
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    if (auto done = syncRelativeParent(fs, root, path); !done) return done;
    synced.push_back(folder);
  }
  return {};
}

// Three outcomes: present, absent or unknown. A missing folder on the way also counts as absent,
// because the walk reports it with the same ENOENT; other failures are passed on as errors.
WorkspaceResult<bool> pathExists(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path) {
  const auto status = statRelative(fs, root, path);
  if (status) {
    return true;
  }
  if (status.error().posixCode() == ENOENT) {
    return false;
  }
  return Failure(status.error());
}

// Tells only how things stand at this moment. Callers that go on to rename still need the
// exclusive rename.
WorkspaceResult<void> ensureAbsent(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path) {
  const auto exists = pathExists(fs, root, path);
  if (!exists) {
    return Failure(exists.error());
  }
  if (*exists) {
    return Failure(DoATaskWorkspaceApplyBrokerError::sourceChanged);
  }
  return {};
}

// With the root path "/w", "/w/a/b" becomes "a/b", while "/wx/a" stays whole because the character
// after the prefix is not a slash. The root's own path is returned unchanged as well. A path
// already stripped normally passes through as it is, so a second call does no harm.
std::string portable(const DoATaskWorkspaceRoot& root, std::string_view path) {
  if (path.size() > root.path.size() && path.starts_with(root.path) && path[root.path.size()] == '/') {
    return std::string(path.substr(root.path.size() + 1));
  }
  return std::string(path);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
