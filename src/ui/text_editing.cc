/*
 * Computes edits without changing the caller's text: each edit returns a new string with its new
 * caret. Offsets go through clampCaret first, so the slices fall on cluster boundaries. Insertions
 * share replaceText, while the deletions take their range from caretBack or caretForward.
 */
#include "ui/text_editing.h"

#include <algorithm>
#include <utility>

#include "base/unicode.h"

namespace zorvat {

// Plain text with one line ending: a pasted "\r\n" is one newline, not two.
std::string withNewlineLineEnds(std::string_view inserted) {
  const std::string valid = toValidUtf8(inserted);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] == '\r') {
      out += '\n';
      // Skips the "\n" of a pair, so "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < valid.size() && valid[i + 1] == '\n') {
        ++i;
      }
    } else {
      out += valid[i];
    }
  }
  return out;
}

std::size_t clampCaret(std::string_view text, std::size_t caret) {
  caret = std::min(caret, text.size());
  while (caret > 0 && caret < text.size() && (static_cast<unsigned char>(text[caret]) & 0xC0) == 0x80) {
    --caret;  // back to the start of the scalar it cuts
  }
  // A cluster cut by the caret still counts as one here. With "e" and a two-byte combining accent,
  // caret 1 counts one cluster, whose whole length 3 lies past the caret, so the result drops back
  // to 0.
  const std::size_t clusters = graphemeCount(text.substr(0, caret));
  const std::size_t boundary = graphemePrefix(text, clusters).size();
  if (boundary <= caret) {
    return boundary;
  }
  return clusters == 0 ? 0 : graphemePrefix(text, clusters - 1).size();
}

TextEdit insertText(std::string_view text, std::size_t caret, std::string_view inserted) {
  return replaceText(text, caret, caret, inserted);
}

TextEdit replaceText(std::string_view text, std::size_t start, std::size_t end, std::string_view inserted) {
  start = clampCaret(text, start);
  end = clampCaret(text, end);
  // Unswapped, the two slices would overlap and repeat the text between the offsets.
  if (end < start) {
    std::swap(start, end);
  }
  const std::string addition = withNewlineLineEnds(inserted);
  std::string result(text.substr(0, start));
  result += addition;
  result += text.substr(end);
  return {std::move(result), start + addition.size()};
}

TextEdit deleteBackward(std::string_view text, std::size_t caret) {
  const std::size_t end = clampCaret(text, caret);
  // At the start caretBack returns 0, so the range is empty and the text stays as it was.
  const std::size_t start = caretBack(text, end);
  return {std::string(text.substr(0, start)) + std::string(text.substr(end)), start};
}

TextEdit deleteForward(std::string_view text, std::size_t caret) {
  const std::size_t start = clampCaret(text, caret);
  const std::size_t end = caretForward(text, start);
  return {std::string(text.substr(0, start)) + std::string(text.substr(end)), start};
}

std::size_t caretBack(std::string_view text, std::size_t caret) {
  caret = clampCaret(text, caret);
  const std::size_t clusters = graphemeCount(text.substr(0, caret));
  return clusters == 0 ? 0 : graphemePrefix(text, clusters - 1).size();
}

std::size_t caretForward(std::string_view text, std::size_t caret) {
  caret = clampCaret(text, caret);
  // At the end the remainder is empty and adds 0.
  return caret + graphemePrefix(text.substr(caret), 1).size();
}

}  // namespace zorvat
