#pragma once
// The file-system seam: the POSIX calls the workspace engine makes, one method each, with the
// call's own semantics (descriptor-relative names, flags, errno). Production passes every call
// straight to the kernel (PosixFileSystem); tests wrap it (FileSystemWrapper) to fail a call,
// run something between two calls, or stop at call N, and keep an effect log of what changed.
//
// Every failure is a SystemError naming the call ("openat", "renameat2", ...) and its errno.
// Nothing here follows a symbolic link unless the caller's flags ask for it.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace zorvat {

template <class T>
using SysResult = Result<T, SystemError>;
using SysStatus = Result<void, SystemError>;

struct DirectoryEntry {
  std::string name;  // never "." or ".."
  bool operator==(const DirectoryEntry&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // openat(2); mode is passed only with O_CREAT or O_TMPFILE. dirFd may be AT_FDCWD.
  virtual SysResult<int> openAt(int dirFd, const std::string& name, int flags, mode_t mode) = 0;
  // close(2). The descriptor is gone whatever the answer.
  virtual SysStatus close(int fd) = 0;
  // fcntl(fd, F_DUPFD_CLOEXEC, 0).
  virtual SysResult<int> duplicate(int fd) = 0;
  // fstat(2) and fstatat(2); flags as fstatat's (AT_SYMLINK_NOFOLLOW).
  virtual SysResult<struct stat> fstat(int fd) = 0;
  virtual SysResult<struct stat> fstatAt(int dirFd, const std::string& name, int flags) = 0;
  // The id of the mount that holds the entry: statx(2) asking for STATX_MNT_ID, flags as statx's
  // (AT_SYMLINK_NOFOLLOW; AT_EMPTY_PATH with an empty name for the descriptor itself). No value
  // when the kernel does not report mount ids; a file system that knows of no mounts answers so.
  virtual SysResult<std::optional<std::uint64_t>> mountIdAt(int dirFd, const std::string& name, int flags) {
    (void)dirFd;
    (void)name;
    (void)flags;
    return std::optional<std::uint64_t>();
  }
  // realpath(3).
  virtual SysResult<std::string> realPath(const std::string& path) = 0;
  // renameat2(2); flags RENAME_NOREPLACE or RENAME_EXCHANGE. No fallback: EINVAL and ENOSYS are
  // failures like any other.
  virtual SysStatus renameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                             unsigned flags) = 0;
  virtual SysStatus mkdirAt(int dirFd, const std::string& name, mode_t mode) = 0;
  // unlinkat(2); flags 0 or AT_REMOVEDIR.
  virtual SysStatus unlinkAt(int dirFd, const std::string& name, int flags) = 0;
  virtual SysStatus fchmod(int fd, mode_t mode) = 0;
  // fsync(2); this is the full flush to stable storage on Linux.
  virtual SysStatus fsync(int fd) = 0;
  // One read(2) or write(2) call: the count it answered (0 at end of file). EINTR is answered as
  // a failure; callers decide whether to repeat.
  virtual SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) = 0;
  virtual SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) = 0;
  // lseek(2): the new offset.
  virtual SysResult<off_t> seek(int fd, off_t offset, int whence) = 0;
  // The names in the folder open at dirFd, in the order the file system gives them. The
  // caller's descriptor and its offset are left as they were.
  virtual SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd) = 0;
  // flock(2) on the open file that fd refers to: LOCK_EX, LOCK_SH or LOCK_UN, with LOCK_NB.
  virtual SysStatus flock(int fd, int operation) = 0;
  // The identities the process runs and acts with.
  virtual uid_t realUserId() = 0;
  virtual gid_t realGroupId() = 0;
  virtual uid_t effectiveUserId() = 0;
  virtual gid_t effectiveGroupId() = 0;
};

// Forwards every call to another file system; a test overrides the calls it cares about.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileSystem& target() { return target_; }

  SysResult<int> openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
    return target_.openAt(dirFd, name, flags, mode);
  }
  SysStatus close(int fd) override { return target_.close(fd); }
  SysResult<int> duplicate(int fd) override { return target_.duplicate(fd); }
  SysResult<struct stat> fstat(int fd) override { return target_.fstat(fd); }
  SysResult<struct stat> fstatAt(int dirFd, const std::string& name, int flags) override {
    return target_.fstatAt(dirFd, name, flags);
  }
  SysResult<std::optional<std::uint64_t>> mountIdAt(int dirFd, const std::string& name, int flags) override {
    return target_.mountIdAt(dirFd, name, flags);
  }
  SysResult<std::string> realPath(const std::string& path) override { return target_.realPath(path); }
  SysStatus renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) override {
    return target_.renameAt(fromDir, from, toDir, to, flags);
  }
  SysStatus mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
    return target_.mkdirAt(dirFd, name, mode);
  }
  SysStatus unlinkAt(int dirFd, const std::string& name, int flags) override {
    return target_.unlinkAt(dirFd, name, flags);
  }
  SysStatus fchmod(int fd, mode_t mode) override { return target_.fchmod(fd, mode); }
  SysStatus fsync(int fd) override { return target_.fsync(fd); }
  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override { return target_.read(fd, buffer); }
  SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override { return target_.write(fd, bytes); }
  SysResult<off_t> seek(int fd, off_t offset, int whence) override { return target_.seek(fd, offset, whence); }
  SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd) override { return target_.listDirectory(dirFd); }
  SysStatus flock(int fd, int operation) override { return target_.flock(fd, operation); }
  uid_t realUserId() override { return target_.realUserId(); }
  gid_t realGroupId() override { return target_.realGroupId(); }
  uid_t effectiveUserId() override { return target_.effectiveUserId(); }
  gid_t effectiveGroupId() override { return target_.effectiveGroupId(); }

 private:
  FileSystem& target_;
};

}  // namespace zorvat
