#pragma once
// The text a field should show after a transcript replaces its selection. Selections count UTF-16
// code units, as the accessibility interface does. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility_value.h"

namespace zorvat::DictationInsertText {

// The original with the selection replaced by the insert; none when the selection does not lie
// within the original or when one of its ends falls inside a surrogate pair (the splice would
// leave half a character, which the field would show as U+FFFD). With an empty insert, a value only
// says that the selection fits the text.
std::optional<std::string> expectedValue(std::string_view original, AXTextRange selection, std::string_view inserting);

}  // namespace zorvat::DictationInsertText
