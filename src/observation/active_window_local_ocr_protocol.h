#pragma once
// PLACEHOLDER: the local OCR protocol's owner replaces this file with the real records and parser.
// Only the names below are relied on elsewhere.

#include <optional>
#include <string>

#include "base/json.h"

namespace zorvat {

struct ActiveWindowLocalOcrCommand {};

namespace ActiveWindowLocalOcrProtocol {
inline std::optional<ActiveWindowLocalOcrCommand> parseCommand(const Json&, const std::string&) {
  return std::nullopt;
}
}  // namespace ActiveWindowLocalOcrProtocol

}  // namespace zorvat
