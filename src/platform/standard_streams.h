#pragma once
// The process's standard input and output, as a one-shot mode and the host link use them.
// Production reads descriptor 0 and writes descriptor 1; tests hold the bytes in memory (or use
// pipes), so a mode runs in process as well as through the executable.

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

  // For a reader or writer that goes on across calls (a long-running link): one write(2) of
  // standard output, answering the count written, which may be short (a non-blocking output
  // nearly full). A stream that only writes whole records writes these whole.
  virtual SysResult<std::size_t> writeOutput(std::string_view bytes) {
    SysStatus written = writeRecord(bytes);
    if (!written) return Failure(written.error());
    return bytes.size();
  }
  // Waits until standard input can be read without EAGAIN, or standard output written; an error
  // or a hang-up is left for the next read or write to report. A stream that never answers
  // EAGAIN has nothing to wait for.
  virtual void awaitInput() {}
  virtual void awaitOutput() {}
};

}  // namespace zorvat
