#pragma once
// What the benchmarks that build a workspace-sized tree share: a folder of their own under
// $TMPDIR (or /tmp) removed with everything in it at exit, and files of random bytes with sizes
// drawn log-uniformly from one fixed seed, so every run works on the same tree. A benchmark that
// cannot build its tree stops with the failing call's message.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zorvat::benchsupport {

// A fresh folder named after `prefix` under $TMPDIR (or /tmp); removed when this goes.
class BenchFolder {
 public:
  explicit BenchFolder(std::string_view prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Files cut from one pool of random bytes; sizes up to `largest`.
class RandomFiles {
 public:
  RandomFiles(std::uint64_t seed, double largest)
      : random_(seed), pool_(static_cast<std::size_t>(largest) * 2), largest_(static_cast<std::size_t>(largest)) {
    for (char& byte : pool_) byte = static_cast<char>(random_());
  }

  // Log-uniform between the two: small files dominate by count and large ones by bytes, as in a
  // source tree with some assets.
  std::size_t size(double smallest, double largest) {
    std::uniform_real_distribution<double> logSize(std::log(smallest), std::log(largest));
    return static_cast<std::size_t>(std::exp(logSize(random_)));
  }

  bool chance(double share) { return std::uniform_real_distribution<double>(0, 1)(random_) < share; }

  // `size` bytes (at most the largest size) from a random place in the pool.
  std::string_view bytes(std::size_t size) {
    std::uniform_int_distribution<std::size_t> offset(0, largest_);
    return std::string_view(pool_.data() + offset(random_), size);
  }

  // A new file of `size` bytes from a random place in the pool.
  void write(const std::string& path, std::size_t size, mode_t mode) { writeFile(path, bytes(size), mode); }

  static void writeFile(const std::string& path, std::string_view content, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      std::perror("write");
      std::exit(1);
    }
    ::close(fd);
  }

 private:
  std::mt19937_64 random_;
  std::vector<char> pool_;
  std::size_t largest_;
};

}  // namespace zorvat::benchsupport
