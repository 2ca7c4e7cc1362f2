#include "shell/host_line_splitter.h"

namespace zorvat {

namespace {

// Above this, a finished line's buffer is released instead of kept for the next one.
constexpr std::size_t kRetainedCapacity = 1024 * 1024;

}  // namespace

void HostLineSplitter::feed(std::string_view chunk, const LineHandler& onLine) {
  while (!chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    const std::string_view part = chunk.substr(0, newline);
    if (!discarding_) {
      if (part.size() > maxLineBytes_ - pending_.size()) {
        discarding_ = true;
        std::string().swap(pending_);
      } else if (newline != std::string_view::npos && pending_.empty()) {
        onLine(part);  // the whole line is inside this chunk: no copy
      } else {
        pending_.append(part);
        if (newline != std::string_view::npos) {
          onLine(pending_);
        }
      }
    }
    if (newline == std::string_view::npos) {
      return;
    }
    discarding_ = false;
    if (pending_.capacity() > kRetainedCapacity) {
      std::string().swap(pending_);
    } else {
      pending_.clear();
    }
    chunk.remove_prefix(newline + 1);
  }
}

}  // namespace zorvat
