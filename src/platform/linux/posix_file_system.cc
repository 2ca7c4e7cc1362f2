/*
 * Passes each file operation to the matching Linux or C library call and turns a failed answer
 * into a Failure that names the call. Calls that only succeed or fail go through statusOf, while
 * those that yield a value check their own answer and hand the value back. Descriptors belong to
 * the caller, except the one listDirectory opens for itself. Nothing is retried here: an
 * interrupted call comes back as a failure, and a partial read or write as its smaller count.
 */
#include "platform/linux/posix_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace zorvat {
namespace {

// Takes the answer straight from the system call, because another call in between could overwrite
// errno.
SysStatus statusOf(int answer, const char* operation) {
  if (answer != 0) return Failure(lastSystemError(operation));
  return {};
}

// closedir also closes the descriptor that fdopendir took over, so a listing needs no close of its
// own once the stream exists.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

SysResult<int> PosixFileSystem::openAt(int dirFd, const std::string& name, int flags, mode_t mode) {
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole pattern is compared; a mere non-zero test
  // would take a plain O_DIRECTORY open for one that creates a file.
  const bool takesMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const int fd = takesMode ? ::openat(dirFd, name.c_str(), flags, mode) : ::openat(dirFd, name.c_str(), flags);
  if (fd < 0) return Failure(lastSystemError("openat"));
  return fd;
}

SysStatus PosixFileSystem::close(int fd) { return statusOf(::close(fd), "close"); }

SysResult<int> PosixFileSystem::duplicate(int fd) {
  // The copy gets the lowest free descriptor and is closed on exec, but shares its file offset and
  // flock locks with the original.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Failure(lastSystemError("fcntl"));
  return copy;
}

SysResult<struct stat> PosixFileSystem::fstat(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Failure(lastSystemError("fstat"));
  return status;
}

SysResult<struct stat> PosixFileSystem::fstatAt(int dirFd, const std::string& name, int flags) {
  struct stat status {};
  if (::fstatat(dirFd, name.c_str(), &status, flags) != 0) return Failure(lastSystemError("fstatat"));
  return status;
}

SysResult<std::optional<std::uint64_t>> PosixFileSystem::mountIdAt(int dirFd, const std::string& name, int flags) {
  struct statx status {};
  if (::statx(dirFd, name.c_str(), flags, STATX_MNT_ID, &status) != 0) {
    // A kernel older than statx itself reports no mount ids at all.
    if (errno == ENOSYS) return std::optional<std::uint64_t>();
    return Failure(lastSystemError("statx"));
  }
  // A kernel may know statx but not mount ids: the call then succeeds with this bit clear, and the
  // id is reported as unknown instead of as 0.
  if ((status.stx_mask & STATX_MNT_ID) == 0) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(status.stx_mnt_id);
}

SysResult<std::string> PosixFileSystem::realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, so it has to be released with free.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return Failure(lastSystemError("realpath"));
  return std::string(resolved.get());
}

SysStatus PosixFileSystem::renameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                                    unsigned flags) {
  // renameat2 takes flags such as RENAME_NOREPLACE, which renameat cannot; with flags 0 the two
  // act alike.
  return statusOf(::renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags), "renameat2");
}

SysStatus PosixFileSystem::mkdirAt(int dirFd, const std::string& name, mode_t mode) {
  return statusOf(::mkdirat(dirFd, name.c_str(), mode), "mkdirat");
}

SysStatus PosixFileSystem::unlinkAt(int dirFd, const std::string& name, int flags) {
  return statusOf(::unlinkat(dirFd, name.c_str(), flags), "unlinkat");
}

SysStatus PosixFileSystem::fchmod(int fd, mode_t mode) { return statusOf(::fchmod(fd, mode), "fchmod"); }

SysStatus PosixFileSystem::fsync(int fd) { return statusOf(::fsync(fd), "fsync"); }
SysStatus PosixFileSystem::flock(int fd, int operation) { return statusOf(::flock(fd, operation), "flock"); }

SysResult<std::size_t> PosixFileSystem::read(int fd, std::span<std::byte> buffer) {
  // For a regular file 0 means the end was reached, which is a success and not an error.
  const ssize_t count = ::read(fd, buffer.data(), buffer.size());
  if (count < 0) return Failure(lastSystemError("read"));
  return static_cast<std::size_t>(count);
}

SysResult<std::size_t> PosixFileSystem::write(int fd, std::span<const std::byte> bytes) {
  const ssize_t count = ::write(fd, bytes.data(), bytes.size());
  if (count < 0) return Failure(lastSystemError("write"));
  return static_cast<std::size_t>(count);
}

SysResult<off_t> PosixFileSystem::seek(int fd, off_t offset, int whence) {
  const off_t at = ::lseek(fd, offset, whence);
  if (at < 0) return Failure(lastSystemError("lseek"));
  return at;
}

SysResult<std::vector<DirectoryEntry>> PosixFileSystem::listDirectory(int dirFd) {
  // A fresh open of "." gives a descriptor with its own offset, so the caller's is untouched
  // (a dup would share it).
  const int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (own < 0) return Failure(lastSystemError("openat"));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
  if (!dir) {
    // The error is saved before close can change errno. A failed fdopendir has not taken the
    // descriptor over, so it is closed by hand.
    const SystemError error = lastSystemError("fdopendir");
    ::close(own);
    return Failure(error);
  }
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end;
    // without this reset an old error would make a complete listing look failed.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Failure(lastSystemError("readdir"));
      break;
    }
    // The name is copied because the next readdir may overwrite the entry.
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    entries.push_back(DirectoryEntry{name});
  }
  return entries;
}

uid_t PosixFileSystem::realUserId() { return ::getuid(); }
gid_t PosixFileSystem::realGroupId() { return ::getgid(); }
uid_t PosixFileSystem::effectiveUserId() { return ::geteuid(); }
gid_t PosixFileSystem::effectiveGroupId() { return ::getegid(); }

FileSystem& posixFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace zorvat
