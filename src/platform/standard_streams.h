#pragma once
// A one-shot mode's standard input and output. Production reads descriptor 0 and writes
// descriptor 1; tests hold the bytes in memory, so a mode runs in process as well as through the
// executable.

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/file_system.h"

namespace zorvat {

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  // One read(2) of standard input: the count read, 0 at end of input.
  virtual SysResult<std::size_t> readInput(std::span<std::byte> buffer) = 0;
  // One write(2) of a whole record to standard output; a short write is a failure (EIO), so a
  // record is either written whole by one call or reported as not written.
  virtual SysStatus writeRecord(std::string_view bytes) = 0;
};

}  // namespace zorvat
