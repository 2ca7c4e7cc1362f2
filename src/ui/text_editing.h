#pragma once
// Edits of a text at a caret, by extended grapheme cluster (user-perceived character): an emoji
// with its skin-tone modifier or a ZWJ sequence, or a letter with its combining marks, is deleted
// and stepped over whole. Carets are byte offsets of valid UTF-8 text; every function first moves
// a caret that is out of range or inside a cluster back to the cluster's start.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvat {

// The private-use range U+F700-U+F8FF, where the platform puts the characters of function keys
// (arrows, F-keys, Home, End): a key that types one types no text.
constexpr bool isFunctionKeyScalar(char32_t scalar) { return scalar >= 0xF700 && scalar <= 0xF8FF; }

struct TextEdit {
  std::string text;
  std::size_t caret = 0;
  bool operator==(const TextEdit&) const = default;
};

// Inserted text as the edits take it: invalid UTF-8 replaced, and each "\r\n" and lone "\r" one
// "\n".
std::string withNewlineLineEnds(std::string_view inserted);
// The caret on the nearest cluster boundary at or before it, within the text.
std::size_t clampCaret(std::string_view text, std::size_t caret);
// `inserted`, cleaned by withNewlineLineEnds, at the caret; the caret after it.
TextEdit insertText(std::string_view text, std::size_t caret, std::string_view inserted);
// The text between two offsets (in either order) replaced by `inserted`, cleaned as insertText
// cleans it; the caret after it.
TextEdit replaceText(std::string_view text, std::size_t start, std::size_t end, std::string_view inserted);
// The cluster before the caret removed; nothing at the start.
TextEdit deleteBackward(std::string_view text, std::size_t caret);
// The cluster after the caret removed; nothing at the end.
TextEdit deleteForward(std::string_view text, std::size_t caret);
// The caret one cluster back or forward, staying within the text.
std::size_t caretBack(std::string_view text, std::size_t caret);
std::size_t caretForward(std::string_view text, std::size_t caret);

}  // namespace zorvat
