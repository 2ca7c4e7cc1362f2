#pragma once
// The one input line of a workspace mode: standard input read to its end in fixed-size requests,
// bounded as the bytes arrive, and accepted only as exactly one line ending in "\n" with no "\r"
// anywhere. The host closes its end after the line, so the mode sees end of input.

#include <cstddef>
#include <string>

#include "base/result.h"
#include "platform/standard_streams.h"

namespace zorvat::workspace {

enum class ModeInputFailure {
  tooLong,     // more than the mode's limit arrived (the newline counts)
  unreadable,  // a read failed
  notOneLine,  // empty, no final "\n", a second line, or a "\r"
};

namespace ModeInput {

// Each request asks for `requestBytes`; reading stops as soon as more than `limitBytes` have
// arrived. Returns the line without its final "\n". An interrupted read is made again.
Result<std::string, ModeInputFailure> readSingleLine(StandardStreams& streams, std::size_t limitBytes,
                                                     std::size_t requestBytes);

}  // namespace ModeInput
}  // namespace zorvat::workspace
