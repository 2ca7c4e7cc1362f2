#pragma once
// What an inline edit (the flow card's, the screen action dock's) accepts. An edit that would bring in a control or format
// character (general category Cc or Cf: newlines, tabs, zero-width joiners, direction marks) or a
// function key's private-use character (U+F700-U+F8FF: the arrows and F-keys type these) is
// refused whole, and the text never grows past 4,000 user-perceived characters. The controller
// runs every addition to the edit text through it, typed or pasted. Pure, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvat {

inline constexpr std::size_t kInlineEditMaxGraphemes = 4000;

// The edit text after the user's change from `previous` to `proposed`: `proposed` when it is
// acceptable; `previous` when `proposed` is not valid UTF-8 or holds a refused character; over the
// limit, the first 4,000 characters of `proposed`, or `previous` when that was already full.
std::string filterInlineEdit(std::string_view previous, std::string_view proposed);

}  // namespace zorvat
