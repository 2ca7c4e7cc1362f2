#pragma once
// Host text on its way to the screen: made valid UTF-8 and, where the user only reads it (a label,
// a title, a message), capped for display only (the caller keeps the whole text), so one long
// message costs no more to lay out than a screenful. A text the user approves or edits is never
// capped: it is shown whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvat {

// Grapheme clusters a text view shows at most; more than any panel has room for.
inline constexpr std::size_t kDisplayTextClusterCap = 8192;

// `text` as valid UTF-8 (U+FFFD for bad bytes), cut after kDisplayTextClusterCap clusters.
std::string displayText(std::string_view text);
// `text` as valid UTF-8 (U+FFFD for bad bytes), whole.
std::string wholeDisplayText(std::string_view text);

// The full upper-case mapping, root locale, as a text shown in upper case reads.
std::string uppercaseForDisplay(std::string_view text);

}  // namespace zorvat
