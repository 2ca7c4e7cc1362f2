#pragma once
// Held roots and descriptor-anchored file access. Every file operation of the workspace engine
// starts from the descriptor of a root folder whose identity was fixed when the root was resolved
// and is checked again before each use. A path inside a root is walked one folder at a time with
// no-follow, directory-only opens that stay on the root's device and mount, and the last component
// is acted on relative to its parent's descriptor. Another process can make an operation fail by moving,
// replacing or linking folders meanwhile, but cannot redirect it outside the root.
//
//   auto root = resolveRoot(fs, "/home/u/work", false, std::nullopt);
//   if (!root) return Failure(root.error());
//   OwnedDescriptor hold(fs, root->descriptor);   // the resolver's caller closes the root
//   auto file = openRelativeFile(fs, *root, "src/a.txt", O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/file_system.h"
#include "workspace/engine_error.h"

namespace zorvat::workspace {

// A folder held open by the engine. `descriptor` belongs to whoever resolved the root.
struct DoATaskWorkspaceRoot {
  int descriptor = -1;
  std::string path;         // canonical path, or "/dev/fd/N" for an inherited root
  std::string locatorPath;  // where the folder is found again; same as `path` when resolved
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The mount the folder is on. Without one (a kernel that reports no mount ids) a bind mount of
  // the same file system cannot be told from the root's own folders: only the device is compared.
  std::optional<std::uint64_t> mountId;
  bool privateModeRequired = false;  // the folder and every folder walked below grant nothing to group or others
};

// Owns one descriptor and closes it through the seam when it goes out of scope, so that no way
// out of a walk or a check can leak it.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  OwnedDescriptor(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fs_ = other.fs_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; a failed close still frees the number, so its answer is of no use.
  void reset() {
    if (fd_ >= 0 && fs_ != nullptr) {
      (void)fs_->close(fd_);
    }
    fd_ = -1;
  }

 private:
  FileSystem* fs_ = nullptr;
  int fd_ = -1;
};

// The parent folder of a stage and the stage's name in it.
struct StagingLocation {
  std::string parentPath;
  std::string leaf;
  bool operator==(const StagingLocation&) const = default;
};

// The last folder of a walk, held open, and the name to act on inside it.
struct RelativeParent {
  OwnedDescriptor descriptor;
  std::string leaf;
};

namespace DoATaskWorkspaceApplyBroker {

// A failed system call as the engine reports it: its errno, or EIO when the platform has no name
// for the value.
PosixFailure posixFailure(const SystemError& error);
PosixFailure posixFailure(int code);

// True when the mode grants nothing to group or others.
bool satisfiesPrivateMode(mode_t mode);

// --- Roots ---

// Opens (or duplicates the inherited descriptor) and proves that the path, its canonical form and
// the descriptor are one folder. `path` and `locatorPath` of the result are the canonical path.
// Any failure is `invalidBoundary` and leaves no descriptor open.
WorkspaceResult<DoATaskWorkspaceRoot> resolveRoot(FileSystem& fs, const std::string& path, bool privateModeRequired,
                                                  std::optional<int> inheritedDescriptor);
// Holds a duplicate of an inherited folder descriptor; its path is "/dev/fd/" and the duplicate's
// number. `invalidBoundary` when it is no folder or fails the private-mode rule.
WorkspaceResult<DoATaskWorkspaceRoot> resolveInheritedRoot(FileSystem& fs, int descriptor, bool privateModeRequired);
// Splits a lexically clean absolute stage path into its parent and NFC leaf; `invalidBoundary`
// for anything else (a trailing "/", "." or ".." components, "/").
WorkspaceResult<StagingLocation> stagingLocation(std::string_view path);
// The held descriptor is still the recorded folder (type, device, inode, private mode).
WorkspaceResult<void> verifyRoot(FileSystem& fs, const DoATaskWorkspaceRoot& root);
// verifyRoot, and the folder found at `locatorPath` (not following a final link) is that folder too.
WorkspaceResult<void> verifyRootAndLocator(FileSystem& fs, const DoATaskWorkspaceRoot& root);
// Whether `leaf` in the held parent is the held stage folder itself. Fails only when one of the
// roots fails verifyRoot.
WorkspaceResult<bool> stageIsHeldChild(FileSystem& fs, const DoATaskWorkspaceRoot& stage,
                                       const DoATaskWorkspaceRoot& parent, const std::string& leaf);

// The descriptor is on the root's own mount; with `name`, the entry that name leads to (the name
// itself when it is a link and `flags` hold AT_SYMLINK_NOFOLLOW). Another mount, a bind mount of
// the same file system included, is `invalidBoundary`. Succeeds when the root has no mount id.
WorkspaceResult<void> requireRootMount(FileSystem& fs, const DoATaskWorkspaceRoot& root, int descriptor);
WorkspaceResult<void> requireRootMountAt(FileSystem& fs, const DoATaskWorkspaceRoot& root, int folder,
                                         const std::string& name);

// --- Relative access; every path is a portable path relative to the root ---

// The walk: verifies the root and the path, then opens each folder before the leaf without
// following links, checking type, device, mount and private mode. A missing folder on the way is the
// POSIX error ENOENT; anything else unsafe on the way is `invalidBoundary`.
WorkspaceResult<RelativeParent> openRelativeParent(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                   std::string_view path);

// Runs operation(parentDescriptor, leaf) at the leaf's parent folder and closes that folder
// afterwards; the operation must neither close nor keep the descriptor.
template <class Operation>
auto withRelativeParent(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path, Operation&& operation)
    -> std::invoke_result_t<Operation, int, const std::string&> {
  auto parent = openRelativeParent(fs, root, path);
  if (!parent) {
    return Failure(parent.error());
  }
  return std::forward<Operation>(operation)(parent->descriptor.get(), std::as_const(parent->leaf));
}

// The status of the leaf itself; a symbolic link is reported as a link, a mount point as what is
// mounted there (the leaf is only looked at, never walked through).
WorkspaceResult<struct stat> statRelative(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path);
// openat at the parent; `mode` counts only with O_CREAT. The caller owns the new descriptor. What
// opens on another mount is closed again and `invalidBoundary`.
WorkspaceResult<OwnedDescriptor> openRelativeFile(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                                  std::string_view path, int flags, mode_t mode);
WorkspaceResult<void> mkdirRelative(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path,
                                    mode_t mode);
WorkspaceResult<void> unlinkRelative(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path,
                                     bool directory);
// Atomic rename that fails with EEXIST when the destination exists.
WorkspaceResult<void> renameExclusive(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view from,
                                      std::string_view to);
// Atomic exchange of two existing entries.
WorkspaceResult<void> renameSwap(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view first,
                                 std::string_view second);
// fsync of the folder that holds the path's leaf: makes a rename, mkdir or unlink there durable.
WorkspaceResult<void> syncRelativeParent(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path);
// syncRelativeParent for each distinct folder that holds one of the paths (a rename between two
// folders changes both), in the order given; the first failure ends it.
WorkspaceResult<void> syncRelativeParents(FileSystem& fs, const DoATaskWorkspaceRoot& root,
                                          std::initializer_list<std::string_view> paths);
// True when the leaf exists (a link counts); false for ENOENT, also of a folder on the way.
WorkspaceResult<bool> pathExists(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path);
// `sourceChanged` when anything exists at the path; absent (ENOENT anywhere on the way) succeeds.
WorkspaceResult<void> ensureAbsent(FileSystem& fs, const DoATaskWorkspaceRoot& root, std::string_view path);
// The path without the root's path and "/" in front, or unchanged. Touches nothing.
std::string portable(const DoATaskWorkspaceRoot& root, std::string_view path);

}  // namespace DoATaskWorkspaceApplyBroker
}  // namespace zorvat::workspace
