#include "workspace/mode_input.h"

#include <errno.h>

#include <span>
#include <vector>

namespace zorvat::DoATaskWorkspaceModeInput {

Result<std::string, DoATaskWorkspaceModeInputFailure> readSingleLine(StandardStreams& streams,
                                                                     std::size_t limitBytes,
                                                                     std::size_t requestBytes) {
  std::vector<std::byte> chunk(requestBytes);
  std::string data;
  for (;;) {
    const auto count = streams.readInput(std::span(chunk));
    if (!count) {
      if (count.error().code == EINTR) continue;
      return Failure(DoATaskWorkspaceModeInputFailure::unreadable);
    }
    if (*count == 0) break;
    data.append(reinterpret_cast<const char*>(chunk.data()), *count);
    if (data.size() > limitBytes) return Failure(DoATaskWorkspaceModeInputFailure::tooLong);
  }
  if (data.empty() || data.back() != '\n') return Failure(DoATaskWorkspaceModeInputFailure::notOneLine);
  data.pop_back();
  if (data.find_first_of("\n\r") != std::string::npos) return Failure(DoATaskWorkspaceModeInputFailure::notOneLine);
  return data;
}

}  // namespace zorvat::DoATaskWorkspaceModeInput
