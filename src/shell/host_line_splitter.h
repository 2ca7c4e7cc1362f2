#pragma once
// Cuts the host's byte stream into lines at each 0x0A byte, whatever the bytes around it. A line
// longer than the bound is dropped up to its newline without being held in memory, so a host
// that never sends a newline cannot make the helper grow without end.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zorvat {

class HostLineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024 * 1024;
  using LineHandler = std::function<void(std::string_view line)>;

  explicit HostLineSplitter(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Hands every line completed by this chunk to onLine, in order, without its newline (empty lines
  // included). Bytes after the last newline wait for the next chunk.
  void feed(std::string_view chunk, const LineHandler& onLine);
  // Bytes of the unfinished line held back; an over-long line holds none.
  std::size_t pendingBytes() const { return pending_.size(); }

 private:
  std::size_t maxLineBytes_;
  std::string pending_;
  bool discarding_ = false;  // inside a line that already went over the bound
};

}  // namespace zorvat
