/*
 * Cleans or refuses text bound for two inline edits and caps the joined length. One path strips
 * unwanted characters and keeps the rest, another judges a key's characters as a whole, and the
 * append step counts graphemes.
 */
#include "windows/inline_edit_filter.h"

#include <algorithm>
#include <iterator>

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
  // Line ends are unified first: the filter drops a CR as a control character, so a lone CR's
  // break would otherwise vanish.
  const std::u32string scalars = toUtf32(withNewlineLineEnds(addition));
  std::u32string kept;
  kept.reserve(scalars.size());
  std::copy_if(scalars.begin(), scalars.end(), std::back_inserter(kept),
               [](char32_t scalar) { return !flowEditDrops(scalar); });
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
  // A full text can still gain a combining mark above, as the count stays the same; here the
  // addition is dropped, and an overlong `previous` comes back uncut.
  if (graphemeCount(previous) >= kInlineEditMaxGraphemes) return std::string(previous);
  return graphemePrefix(proposed, kInlineEditMaxGraphemes);
}

}  // namespace zorvat
