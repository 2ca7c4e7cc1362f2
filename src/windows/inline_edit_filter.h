#pragma once
// What the inline edits take: the flow card's edit box and the screen action dock's editor each
// have their own rule for what enters, and both stop at 4,000 user-perceived characters. The
// controllers run every addition to the edit text through them, typed or pasted. Pure, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvat {

inline constexpr std::size_t kInlineEditMaxGraphemes = 4000;

// What the flow card's edit box keeps of an addition: all of it but a function key's private-use
// characters (U+F700-U+F8FF: the arrows and F-keys type these) and the control characters other
// than tab and line breaks; a CR or CR LF becomes LF. Format characters (joiners, non-joiners,
// direction marks) are part of the words they stand in and stay. Invalid UTF-8 becomes U+FFFD.
std::string flowEditAddition(std::string_view addition);

// Whether the dock's editor takes a key's characters: not when one of them is a control or format
// character (general category Cc or Cf: line breaks, tabs, zero-width joiners, direction marks) or
// a function key's private-use character, nor when they are not valid UTF-8.
bool dockEditorTakesTyped(std::string_view characters);

// `previous` followed by `addition`, as much of it as fits in 4,000 characters; `previous` when
// that was already full.
std::string appendWithinInlineEditLimit(std::string_view previous, std::string_view addition);

}  // namespace zorvat
