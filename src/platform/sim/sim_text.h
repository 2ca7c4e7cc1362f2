#pragma once
// Text as the platform's accessibility interface counts it: ranges in UTF-16 code units over UTF-8
// text. A range edge that splits a surrogate pair keeps the half inside as U+FFFD, the nearest a
// UTF-8 text can come to the lone surrogate the platform would hand over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility_value.h"

namespace zorvat {

// The text of a range; none when the range does not lie within the text.
std::optional<std::string> utf16Slice(std::string_view text, AXTextRange range);
// The text with a range replaced; none when the range does not lie within the text.
std::optional<std::string> utf16Replace(std::string_view text, AXTextRange range, std::string_view replacement);

}  // namespace zorvat
