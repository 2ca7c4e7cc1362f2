#include "platform/linux/process_standard_streams.h"

#include <errno.h>
#include <unistd.h>

namespace zorvat {

SysResult<std::size_t> ProcessStandardStreams::readInput(std::span<std::byte> buffer) {
  const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
  if (count < 0) return Failure(lastSystemError("read"));
  return static_cast<std::size_t>(count);
}

SysStatus ProcessStandardStreams::writeRecord(std::string_view bytes) {
  const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
  if (count < 0) return Failure(lastSystemError("write"));
  if (static_cast<std::size_t>(count) != bytes.size()) return Failure(SystemError{"write", EIO});
  return {};
}

}  // namespace zorvat
