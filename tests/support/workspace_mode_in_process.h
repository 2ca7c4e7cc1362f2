#pragma once
// A workspace mode run inside the test process: its inherited descriptors 3, 4 and 5 are played
// by a file system that answers the mode's duplicate of those numbers with a duplicate of a folder
// the test opened (and EBADF for a number the test gave nothing), standard input and output are
// bytes in memory, and a FaultFileSystem in front lets the test fail calls or act between them.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/clock.h"
#include "platform/linux/posix_file_system.h"
#include "platform/standard_streams.h"
#include "support/fault_file_system.h"
#include "workspace/mode_process.h"

namespace zorvat::testsupport {

class MemoryStandardStreams final : public StandardStreams {
 public:
  std::string input;
  std::string output;
  std::vector<std::size_t> requestSizes;  // the size asked for by every read
  std::vector<int> readErrors;            // errno answered by the first reads, in order
  bool failWrites = false;

  SysResult<std::size_t> readInput(std::span<std::byte> buffer) override {
    requestSizes.push_back(buffer.size());
    if (requestSizes.size() <= readErrors.size()) {
      return Failure(SystemError{"read", readErrors[requestSizes.size() - 1]});
    }
    const std::size_t count = std::min(buffer.size(), input.size() - offset_);
    std::memcpy(buffer.data(), input.data() + offset_, count);
    offset_ += count;
    return count;
  }
  SysStatus writeRecord(std::string_view bytes) override {
    if (failWrites) return Failure(SystemError{"write", EPIPE});
    output.append(bytes);
    return {};
  }

 private:
  std::size_t offset_ = 0;
};

class FixedClock final : public Clock {
 public:
  std::int64_t uptimeNanos() const override { return 1'000'000'000; }
  std::int64_t wallMillis() const override { return 1'767'225'600'000; }
};

// Plays the inherited descriptors. The process's own 3, 4 and 5 are kept busy (on /dev/null) so
// that no descriptor the engine opens can ever carry one of those numbers.
class InheritedDescriptorFileSystem final : public FileSystemWrapper {
 public:
  InheritedDescriptorFileSystem() : FileSystemWrapper(posixFileSystem()) {
    for (int number = 3; number <= 5; ++number) {
      if (::fcntl(number, F_GETFD) != -1) continue;
      const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (opened >= 0 && opened != number) {
        ::dup2(opened, number);
        ::close(opened);
      }
    }
  }
  ~InheritedDescriptorFileSystem() override {
    for (const auto& [number, fd] : folders_) ::close(fd);
  }

  void give(int number, const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + folder);
    if (auto old = folders_.find(number); old != folders_.end()) ::close(old->second);
    folders_[number] = fd;
  }

  SysResult<int> duplicate(int fd) override {
    if (fd < 3 || fd > 5) return target().duplicate(fd);
    const auto given = folders_.find(fd);
    if (given == folders_.end()) return Failure(SystemError{"fcntl", EBADF});
    return target().duplicate(given->second);
  }

 private:
  std::map<int, int> folders_;
};

// One in-process run: the environment, the streams and the two file systems.
struct InProcessMode {
  InheritedDescriptorFileSystem inherited;
  FaultFileSystem fs{inherited};
  Environment environment;
  FixedClock clock;
  MemoryStandardStreams streams;
  workspace::HashWorkers hashing;

  workspace::ModeProcess process() { return {fs, environment, clock, streams, hashing}; }
};

}  // namespace zorvat::testsupport
