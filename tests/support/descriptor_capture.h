#pragma once
// Redirects one of the process's descriptors (standard output or error, so also what C libraries
// write there) into a temporary file for the life of the object.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace zorvat::testsupport {

class DescriptorCapture {
 public:
  explicit DescriptorCapture(int fd) : fd_(fd), file_(std::tmpfile()), saved_(dup(fd)) {
    flushStdio();
    dup2(fileno(file_), fd_);
  }
  ~DescriptorCapture() {
    restore();
    std::fclose(file_);
  }
  DescriptorCapture(const DescriptorCapture&) = delete;
  DescriptorCapture& operator=(const DescriptorCapture&) = delete;

  // Everything written so far; ends the capture.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    flushStdio();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  // What the C library still buffers belongs on the side of the redirection it was written on.
  static void flushStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
  }
  int fd_;
  std::FILE* file_;
  int saved_;
};

}  // namespace zorvat::testsupport
