#pragma once
// Host lines to commands: strict, pure, and safe on any thread (the host link's reader calls it).
// A rejected line is none; the link drops it without an answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zorvat {

struct OverlayCommand;

namespace JSONRPC {

// One parsed host line (a JSON object) to a command, or none.
std::optional<OverlayCommand> decode(const Json& object);
// One raw host line (bytes without the newline): an optional leading byte-order mark, then strict
// JSON with an object at the top, then decode().
std::optional<OverlayCommand> decodeLine(std::string_view line);
// Every command type decode() knows, in no particular order. A host line of any other type is
// dropped.
std::vector<std::string_view> commandTypes();
// The wire type a command arrived as ("recapture_screen_task" for all three recapture cases).
std::string_view commandType(const OverlayCommand& command);
// The type a host line names: its "type" when the line is a JSON object whose "type" is a string,
// else none. For reporting a line that decodeLine() dropped.
std::optional<std::string> lineType(std::string_view line);

// The bounded-text rule: present, a string, not blank after trimming, at most maxCharacters
// grapheme clusters untrimmed. Returns the text as received.
std::optional<std::string> boundedString(const Json* value, std::size_t maxCharacters);
// The bounded-list rule: an array of strings, at most maxItems, each element by the bounded-text
// rule with maxCharacters.
std::optional<std::vector<std::string>> boundedStringList(const Json* value, std::size_t maxItems,
                                                          std::size_t maxCharacters);

}  // namespace JSONRPC
}  // namespace zorvat
