#pragma once
// Standard input and output of the process: descriptors 0 and 1.

#include "platform/standard_streams.h"

namespace zorvat {

class ProcessStandardStreams final : public StandardStreams {
 public:
  SysResult<std::size_t> readInput(std::span<std::byte> buffer) override;
  SysStatus writeRecord(std::string_view bytes) override;
};

}  // namespace zorvat
