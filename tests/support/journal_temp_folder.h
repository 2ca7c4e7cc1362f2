/*
 * Creates a uniquely named folder and holds a descriptor on it until destruction, which also
 * deletes the tree. The file helpers take a name relative to that folder and go to the disk on
 * each call, so they see its current state. A missing file makes read and status throw, while
 * exists answers false.
 */
#pragma once
// A private temporary folder for the journal's tests (mode 0700, removed with everything in it),
// and the plain file helpers those tests use to set a scene behind the journal's back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvat::testsupport {

class JournalTempFolder {
 public:
  JournalTempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X's in place, so the
    // string must be writable and holds the real name afterwards.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-journal-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    descriptor_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
      throw std::runtime_error("open of the temporary folder failed");
    }
  }
  ~JournalTempFolder() {
    ::close(descriptor_);
    std::error_code ignored;
    // A test may have taken the owner's rights off the folder, and without them its entries can't
    // be listed or unlinked.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  JournalTempFolder(const JournalTempFolder&) = delete;
  JournalTempFolder& operator=(const JournalTempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  int descriptor() const { return descriptor_; }

  std::string read(const std::string& name) const {
    std::string bytes;
    const int fd = ::open(at(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      throw std::runtime_error("open failed: " + name);
    }
    char buffer[65'536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
  }
  // The inner block closes the stream, flushing the bytes before chmod, which sets the exact mode
  // whatever the umask, on an existing file too.
  void write(const std::string& name, const std::string& bytes, mode_t mode = 0600) const {
    {
      std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    ::chmod(at(name).c_str(), mode);
  }
  bool exists(const std::string& name) const {
    struct stat status {};
    // lstat does not follow links, so a dangling symlink counts as existing.
    return ::lstat(at(name).c_str(), &status) == 0;
  }
  struct stat status(const std::string& name) const {
    struct stat status {};
    if (::lstat(at(name).c_str(), &status) != 0) {
      throw std::runtime_error("lstat failed");
    }
    return status;
  }
  // Names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting lets tests compare whole lists.
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
  int descriptor_ = -1;
};

}  // namespace zorvat::testsupport
