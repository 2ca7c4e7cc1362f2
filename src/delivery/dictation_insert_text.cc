#include "delivery/dictation_insert_text.h"

#include <cstdint>

#include "base/unicode.h"

namespace zorvat::DictationInsertText {
namespace {

// The byte offset of a UTF-16 offset in valid UTF-8 text; none past the end or inside a pair.
std::optional<std::size_t> byteOffsetOfUnit(std::string_view text, std::int64_t unit) {
  std::int64_t units = 0;
  std::size_t byte = 0;
  while (units < unit) {
    if (byte >= text.size()) return std::nullopt;
    const unsigned char lead = static_cast<unsigned char>(text[byte]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    byte += length;
  }
  if (units != unit || byte > text.size()) return std::nullopt;
  return byte;
}

}  // namespace

std::optional<std::string> expectedValue(std::string_view original, AXTextRange selection, std::string_view inserting) {
  if (selection.location < 0 || selection.length < 0) return std::nullopt;
  const std::string valid = toValidUtf8(original);
  const auto total = static_cast<std::int64_t>(utf16Length(valid));
  if (selection.location > total || selection.length > total - selection.location) return std::nullopt;
  const std::optional<std::size_t> start = byteOffsetOfUnit(valid, selection.location);
  const std::optional<std::size_t> end = byteOffsetOfUnit(valid, selection.location + selection.length);
  if (!start || !end) return std::nullopt;
  std::string result;
  result.reserve(valid.size() + inserting.size());
  result.append(valid, 0, *start);
  result.append(inserting);
  result.append(valid, *end, std::string::npos);
  return result;
}

}  // namespace zorvat::DictationInsertText
