#pragma once
// A temporary folder tree for the engine's file-access tests: built with plain system calls behind
// the engine's back, removed with everything in it (mounts made inside are unmounted first).

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "workspace/file_verification.h"
#include "workspace/root.h"

namespace zorvat::testsupport {

class WorkspaceTempTree {
 public:
  // Under $TMPDIR or /tmp, or under `base` when given (a memory file system reads large sparse
  // files fast).
  explicit WorkspaceTempTree(mode_t mode = 0700, const char* base = nullptr) {
    if (base == nullptr) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-files-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::chmod(path_.c_str(), mode);
  }
  ~WorkspaceTempTree() {
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (!entry.is_symlink()) ::chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  WorkspaceTempTree(const WorkspaceTempTree&) = delete;
  WorkspaceTempTree& operator=(const WorkspaceTempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

  void folder(const std::string& relative, mode_t mode = 0700) const {
    if (::mkdir(at(relative).c_str(), mode) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + relative);
    ::chmod(at(relative).c_str(), mode);
  }
  void file(const std::string& relative, const std::string& bytes, mode_t mode = 0600) const {
    {
      std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
      out << bytes;
      if (!out) throw std::runtime_error("write " + relative);
    }
    ::chmod(at(relative).c_str(), mode);
  }
  void append(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(at(relative), std::ios::binary | std::ios::app);
    out << bytes;
  }
  void link(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), at(relative).c_str()) != 0) throw std::runtime_error("symlink " + relative);
  }
  void hardLink(const std::string& existing, const std::string& relative) const {
    if (::link(at(existing).c_str(), at(relative).c_str()) != 0) throw std::runtime_error("link " + relative);
  }
  void rename(const std::string& from, const std::string& to) const {
    if (::rename(at(from).c_str(), at(to).c_str()) != 0) throw std::runtime_error("rename " + from);
  }
  std::string read(const std::string& relative) const {
    std::string bytes;
    const int fd = ::open(at(relative).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
    return bytes;
  }
  bool exists(const std::string& relative) const {
    struct stat status {};
    return ::lstat(at(relative).c_str(), &status) == 0;
  }
  struct stat status(const std::string& relative) const {
    struct stat status {};
    if (::lstat(at(relative).c_str(), &status) != 0) throw std::runtime_error("lstat " + relative);
    return status;
  }
  // Names in a folder of the tree, sorted.
  std::vector<std::string> names(const std::string& relative = ".") const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(at(relative))) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Mounts an empty tmpfs on a new folder; false when this process may not mount.
  bool mountOtherDevice(const std::string& relative, mode_t mode = 0700) {
    folder(relative, mode);
    char options[32];
    std::snprintf(options, sizeof options, "mode=%o", static_cast<unsigned>(mode));
    if (::mount("none", at(relative).c_str(), "tmpfs", 0, options) != 0) return false;
    mounts_.push_back(at(relative));
    return true;
  }
  // Bind-mounts the folder or file `from` (anywhere) over the existing entry at `relative`; false
  // when this process may not mount.
  bool bindMount(const std::string& from, const std::string& relative) {
    if (::mount(from.c_str(), at(relative).c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(at(relative));
    return true;
  }

 private:
  std::string path_;
  std::vector<std::string> mounts_;
};

// Descriptors the process holds now; a test compares it before and after an operation.
inline std::size_t openDescriptorCount() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

// A root resolved for a test, closed at the end of the scope.
struct HeldTestRoot {
  workspace::DoATaskWorkspaceRoot root;
  workspace::OwnedDescriptor hold;
};

inline HeldTestRoot holdRoot(FileSystem& fs, const std::string& path, bool privateModeRequired = false) {
  auto resolved = workspace::DoATaskWorkspaceApplyBroker::resolveRoot(fs, path, privateModeRequired, std::nullopt);
  if (!resolved) throw std::runtime_error("resolveRoot " + path);
  HeldTestRoot held{*resolved, workspace::OwnedDescriptor(fs, resolved->descriptor)};
  return held;
}

// The manifest entry of a file holding `content`.
inline workspace::DoATaskWorkspaceNativeManifestEntry fileEntry(const std::string& path, const std::string& content,
                                                                bool executable = false) {
  return workspace::DoATaskWorkspaceNativeManifestEntry{
      path, "file", workspace::DoATaskWorkspaceApplyBroker::ContentDigest::of(content),
      static_cast<std::int64_t>(content.size()), executable};
}

// A result as short text for comparisons: "ok", a broker case ("invalidBoundary"), "journal:invalid",
// "protocol:path" or "errno:ENOENT".
inline std::string failureText(const workspace::EngineFailure& failure) {
  static const char* const kBroker[] = {"invalidBoundary", "sourceChanged",   "stageChanged",    "applyFailed",
                                        "rollbackFailed",  "approvalExpired", "recoveryRequired"};
  if (const auto* broker = std::get_if<workspace::DoATaskWorkspaceApplyBrokerError>(&failure.value)) {
    return kBroker[static_cast<int>(*broker)];
  }
  if (const auto* journal = std::get_if<workspace::DoATaskWorkspaceApplyJournalError>(&failure.value)) {
    return *journal == workspace::DoATaskWorkspaceApplyJournalError::invalid ? "journal:invalid"
                                                                             : "journal:unavailable";
  }
  if (const auto* protocol = std::get_if<workspace::ProtocolFailure>(&failure.value)) {
    return "protocol:" + protocol->reason;
  }
  const char* name = strerrorname_np(failure.posixCode());
  return std::string("errno:") + (name != nullptr ? name : std::to_string(failure.posixCode()).c_str());
}
template <class T>
std::string outcome(const workspace::WorkspaceResult<T>& result) {
  return result ? std::string("ok") : failureText(result.error());
}

}  // namespace zorvat::testsupport
