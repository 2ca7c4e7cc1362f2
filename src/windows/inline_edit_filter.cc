#include "windows/inline_edit_filter.h"

#include "base/unicode.h"
#include "ui/text_editing.h"

namespace zorvat {

namespace {

bool refused(char32_t scalar) { return isControlOrFormatScalar(scalar) || isFunctionKeyScalar(scalar); }

bool acceptable(std::string_view text) {
  if (!isValidUtf8(text)) {
    return false;
  }
  for (char32_t scalar : toUtf32(text)) {
    if (refused(scalar)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string filterInlineEdit(std::string_view previous, std::string_view proposed) {
  if (!acceptable(proposed)) {
    return std::string(previous);
  }
  if (graphemeCount(proposed) <= kInlineEditMaxGraphemes) {
    return std::string(proposed);
  }
  // A full text takes nothing more; a shorter one keeps what fits.
  if (graphemeCount(previous) >= kInlineEditMaxGraphemes) {
    return std::string(previous);
  }
  return graphemePrefix(proposed, kInlineEditMaxGraphemes);
}

}  // namespace zorvat
