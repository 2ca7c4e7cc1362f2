#include "workspace/v2_line_reader.h"

#include <cerrno>
#include <span>

namespace zorvat::workspace {

NativeV2Result<std::string> DoATaskWorkspaceNativeV2LineReader::read() {
  constexpr auto limit = static_cast<std::size_t>(kMaximumBytes);
  std::size_t searchedUpTo = 0;  // bytes already known to hold no newline
  std::size_t newline = buffer_.find('\n');
  while (newline == std::string::npos) {
    searchedUpTo = buffer_.size();
    const std::size_t held = buffer_.size();
    buffer_.resize(held + kReadChunkBytes);
    auto chunk = std::as_writable_bytes(std::span(buffer_).subspan(held, kReadChunkBytes));
    auto count = streams_.readInput(chunk);
    while (!count && count.error().code == EINTR) count = streams_.readInput(chunk);
    const std::size_t got = count ? *count : 0;
    buffer_.resize(held + got);
    if (got == 0) return Failure(DoATaskWorkspaceNativeV2SessionError::unavailable);
    // A line of exactly the limit with its newline still fits: only what cannot be such a line is
    // refused here, the line itself is measured below.
    newline = buffer_.find('\n', searchedUpTo);
    if (newline == std::string::npos && buffer_.size() > limit) {
      return Failure(DoATaskWorkspaceNativeV2SessionError::invalid);
    }
  }
  std::string line = buffer_.substr(0, newline);
  buffer_.erase(0, newline + 1);
  if (line.empty() || line.size() > limit || line.find('\r') != std::string::npos) {
    return Failure(DoATaskWorkspaceNativeV2SessionError::invalid);
  }
  return line;
}

}  // namespace zorvat::workspace
