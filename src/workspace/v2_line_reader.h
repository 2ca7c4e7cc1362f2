#pragma once
// The V2 session's reader of standard input: newline-terminated lines, served one at a time, with
// bytes after a newline kept for the next call (a host may write both lines at once).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/standard_streams.h"
#include "workspace/v2_session_error.h"

namespace zorvat::workspace {

class DoATaskWorkspaceNativeV2LineReader {
 public:
  // The largest line, and the most unterminated input held at once.
  static constexpr std::int64_t kMaximumBytes = 16'777'216;
  // The most bytes one read asks for.
  static constexpr std::size_t kReadChunkBytes = 65'536;

  explicit DoATaskWorkspaceNativeV2LineReader(StandardStreams& streams) : streams_(streams) {}

  // The next line without its "\n". `unavailable` when input ends (or fails) before a newline,
  // even with part of a line held; `invalid` for an empty line, a line holding "\r", or more than
  // maximumBytes of input without a newline.
  NativeV2Result<std::string> read();

 private:
  StandardStreams& streams_;
  std::string buffer_;
};

}  // namespace zorvat::workspace
