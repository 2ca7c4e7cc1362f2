#pragma once
// Standard input and output of the process: descriptors 0 and 1, or the two given (a test's pipe).

#include <unistd.h>

#include "platform/standard_streams.h"

namespace zorvat {

class ProcessStandardStreams final : public StandardStreams {
 public:
  explicit ProcessStandardStreams(int inputFd = STDIN_FILENO, int outputFd = STDOUT_FILENO)
      : inputFd_(inputFd), outputFd_(outputFd) {}

  SysResult<std::size_t> readInput(std::span<std::byte> buffer) override;
  SysStatus writeRecord(std::string_view bytes) override;
  SysResult<std::size_t> writeOutput(std::string_view bytes) override;
  void awaitInput() override;
  void awaitOutput() override;

 private:
  int inputFd_;
  int outputFd_;
};

}  // namespace zorvat
