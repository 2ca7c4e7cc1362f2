/*
 * Gathers input up to its end before judging its shape, so a second line that arrives in a later
 * read is still caught.
 */
#include "workspace/mode_input.h"

#include <errno.h>

#include <span>
#include <vector>

namespace zorvat::workspace::ModeInput {

Result<std::string, ModeInputFailure> readSingleLine(StandardStreams& streams, std::size_t limitBytes,
                                                     std::size_t requestBytes) {
  std::vector<std::byte> chunk(requestBytes);
  std::string data;
  for (;;) {
    const auto count = streams.readInput(std::span(chunk));
    if (!count) {
      if (count.error().code == EINTR) continue;
      return Failure(ModeInputFailure::unreadable);
    }
    if (*count == 0) break;
    data.append(reinterpret_cast<const char*>(chunk.data()), *count);
    // Tested after each append, so the data passes the limit by at most one request before reading
    // stops.
    if (data.size() > limitBytes) return Failure(ModeInputFailure::tooLong);
  }
  if (data.empty() || data.back() != '\n') return Failure(ModeInputFailure::notOneLine);
  data.pop_back();
  // The final newline is gone, so one found here means a second line: "a\nb\n" is refused, while
  // "\n" alone gives an empty string.
  if (data.find_first_of("\n\r") != std::string::npos) return Failure(ModeInputFailure::notOneLine);
  return data;
}

}  // namespace zorvat::workspace::ModeInput
