/*
 * Reads and writes the two descriptors with single system calls, leaving retries to the caller,
 * who can block in awaitInput or awaitOutput between attempts.
 */
#include "platform/linux/process_standard_streams.h"

#include <errno.h>
#include <poll.h>

namespace zorvat {
namespace {

// Waits without a time limit and resumes after a signal. It also returns on hang-up or error, so
// the next read or write has to reveal the outcome.
void waitFor(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

SysResult<std::size_t> ProcessStandardStreams::readInput(std::span<std::byte> buffer) {
  const ssize_t count = ::read(inputFd_, buffer.data(), buffer.size());
  if (count < 0) return Failure(lastSystemError("read"));
  return static_cast<std::size_t>(count);
}

SysStatus ProcessStandardStreams::writeRecord(std::string_view bytes) {
  SysResult<std::size_t> count = writeOutput(bytes);
  if (!count) return Failure(count.error());
  // A record counts only when written whole: if 60 of 100 bytes go out, the answer is EIO and the
  // rest is not sent.
  if (*count != bytes.size()) return Failure(SystemError{"write", EIO});
  return {};
}

SysResult<std::size_t> ProcessStandardStreams::writeOutput(std::string_view bytes) {
  const ssize_t count = ::write(outputFd_, bytes.data(), bytes.size());
  if (count < 0) return Failure(lastSystemError("write"));
  return static_cast<std::size_t>(count);
}

void ProcessStandardStreams::awaitInput() { waitFor(inputFd_, POLLIN); }

void ProcessStandardStreams::awaitOutput() { waitFor(outputFd_, POLLOUT); }

}  // namespace zorvat
