#include "windows/inline_edit_filter.h"

#include <algorithm>

#include "base/unicode.h"
#include "ui/text_editing.h"

namespace zorvat {

namespace {

// General category Cc, a set the standard keeps fixed.
constexpr bool isControlScalar(char32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F); }

bool flowEditDrops(char32_t scalar) {
  return (isControlScalar(scalar) && scalar != U'\t' && scalar != U'\n') || isFunctionKeyScalar(scalar);
}

}  // namespace

std::string flowEditAddition(std::string_view addition) {
  const std::u32string scalars = toUtf32(toValidUtf8(addition));
  std::u32string kept;
  kept.reserve(scalars.size());
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t scalar = scalars[i];
    if (scalar == U'\r') {
      // A CR LF is one line break.
      if (i + 1 < scalars.size() && scalars[i + 1] == U'\n') ++i;
      kept.push_back(U'\n');
    } else if (!flowEditDrops(scalar)) {
      kept.push_back(scalar);
    }
  }
  return toUtf8(kept);
}

bool dockEditorTakesTyped(std::string_view characters) {
  if (!isValidUtf8(characters)) return false;
  const std::u32string scalars = toUtf32(characters);
  return std::none_of(scalars.begin(), scalars.end(),
                      [](char32_t scalar) { return isControlOrFormatScalar(scalar) || isFunctionKeyScalar(scalar); });
}

std::string appendWithinInlineEditLimit(std::string_view previous, std::string_view addition) {
  std::string proposed = std::string(previous) + std::string(addition);
  // Counted on the whole text: an addition may join the last character (a combining mark).
  if (graphemeCount(proposed) <= kInlineEditMaxGraphemes) return proposed;
  if (graphemeCount(previous) >= kInlineEditMaxGraphemes) return std::string(previous);
  return graphemePrefix(proposed, kInlineEditMaxGraphemes);
}

}  // namespace zorvat
