#include "ui/display_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "base/unicode.h"

namespace zorvat {

std::string wholeDisplayText(std::string_view text) {
  return isValidUtf8(text) ? std::string(text) : toValidUtf8(text);
}

std::string displayText(std::string_view text) {
  std::string valid = wholeDisplayText(text);
  // A cluster takes at least one byte: a text of no more bytes than the cap needs no count.
  if (valid.size() <= kDisplayTextClusterCap) {
    return valid;
  }
  return graphemePrefix(valid, kDisplayTextClusterCap);
}

std::string uppercaseForDisplay(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::string(text);
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string upper;
  unicode.toUTF8String(upper);
  return upper;
}

}  // namespace zorvat
