#pragma once
// A mode's standard input and output as bytes in memory: input handed out in chunks no larger than
// what each read asks for, every read counted, every record appended to `output`.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/standard_streams.h"

namespace zorvat::testsupport {

class MemoryStreams final : public StandardStreams {
 public:
  explicit MemoryStreams(std::string input) : input_(std::move(input)) {}
  SysResult<std::size_t> readInput(std::span<std::byte> buffer) override {
    ++reads;
    const std::size_t count = std::min(buffer.size(), input_.size() - offset_);
    std::copy_n(reinterpret_cast<const std::byte*>(input_.data() + offset_), count, buffer.data());
    offset_ += count;
    return count;
  }
  SysStatus writeRecord(std::string_view bytes) override {
    output.append(bytes);
    return {};
  }

  std::string output;
  int reads = 0;

 private:
  std::string input_;
  std::size_t offset_ = 0;
};

}  // namespace zorvat::testsupport
