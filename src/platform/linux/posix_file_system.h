/*
 * Declares the FileSystem implementation that works on real descriptors and paths, and the
 * accessor for its shared instance. Operations ending in At resolve a relative name against the
 * directory descriptor they are given, so a caller can open a directory once and work beneath it.
 */
#pragma once
// The file-system seam on the kernel, call for call.

#include "platform/file_system.h"

namespace zorvat {

// Thread-safe; holds no state.
class PosixFileSystem final : public FileSystem {
 public:
  SysResult<int> openAt(int dirFd, const std::string& name, int flags, mode_t mode) override;
  SysStatus close(int fd) override;
  SysResult<int> duplicate(int fd) override;
  SysResult<struct stat> fstat(int fd) override;
  SysResult<struct stat> fstatAt(int dirFd, const std::string& name, int flags) override;
  // Success with an empty optional means the kernel does not report mount ids; callers must tell
  // that apart from a failure.
  SysResult<std::optional<std::uint64_t>> mountIdAt(int dirFd, const std::string& name, int flags) override;
  SysResult<std::string> realPath(const std::string& path) override;
  SysStatus renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) override;
  SysStatus mkdirAt(int dirFd, const std::string& name, mode_t mode) override;
  SysStatus unlinkAt(int dirFd, const std::string& name, int flags) override;
  SysStatus fchmod(int fd, mode_t mode) override;
  SysStatus fsync(int fd) override;
  SysStatus flock(int fd, int operation) override;
  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override;
  SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override;
  SysResult<off_t> seek(int fd, off_t offset, int whence) override;
  // Leaves out "." and "..", and gives the names in the order the directory yields them, unsorted.
  SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd) override;
  uid_t realUserId() override;
  gid_t realGroupId() override;
  uid_t effectiveUserId() override;
  gid_t effectiveGroupId() override;
};

// The one instance the executable wires in.
FileSystem& posixFileSystem();

}  // namespace zorvat
