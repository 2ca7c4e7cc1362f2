/*
 * Cuts or replaces a range of UTF-8 text whose edges count UTF-16 units. Both entry points check
 * the range against the text's length first, then split the text into three runs of scalars and
 * encode the runs they need back to UTF-8.
 */
#include "platform/sim/sim_text.h"

#include "base/unicode.h"

namespace zorvat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool liesWithin(AXTextRange range, std::size_t units) {
  // The location is checked before it is subtracted, so the difference cannot wrap, and no sum of
  // location and length can overflow. With 5 units and location 3, a length up to 2 passes.
  return range.location >= 0 && range.length >= 0 && static_cast<std::uint64_t>(range.location) <= units &&
         static_cast<std::uint64_t>(range.length) <= units - static_cast<std::uint64_t>(range.location);
}

// Splits the text at UTF-16 offsets begin <= end into before, inside and after.
struct Pieces {
  std::u32string before, inside, after;
};

Pieces split(std::string_view text, std::size_t begin, std::size_t end) {
  Pieces pieces;
  std::size_t unit = 0;
  for (char32_t scalar : toUtf32(text)) {
    const std::size_t width = scalar > 0xFFFF ? 2 : 1;
    const std::size_t next = unit + width;
    if (next <= begin) {
      pieces.before.push_back(scalar);
    } else if (unit >= end) {
      pieces.after.push_back(scalar);
    } else if (unit >= begin && next <= end) {
      pieces.inside.push_back(scalar);
    } else {
      // A surrogate pair cut by an edge: each side keeps its half as a replacement character.
      if (unit < begin) pieces.before.push_back(kReplacement);
      // For an "a", a surrogate pair and a "b" cut from 2 to 3, the pair covers units 1 to 3, so
      // before and inside each get one replacement. An empty range at 2 puts nothing inside, but
      // one replacement on each side.
      if (std::max(unit, begin) < std::min(next, end)) pieces.inside.push_back(kReplacement);
      if (next > end) pieces.after.push_back(kReplacement);
    }
    unit = next;
  }
  return pieces;
}

}  // namespace

std::optional<std::string> utf16Slice(std::string_view text, AXTextRange range) {
  if (!liesWithin(range, utf16Length(text))) return std::nullopt;
  const auto begin = static_cast<std::size_t>(range.location);
  return toUtf8(split(text, begin, begin + static_cast<std::size_t>(range.length)).inside);
}

std::optional<std::string> utf16Replace(std::string_view text, AXTextRange range, std::string_view replacement) {
  if (!liesWithin(range, utf16Length(text))) return std::nullopt;
  const auto begin = static_cast<std::size_t>(range.location);
  Pieces pieces = split(text, begin, begin + static_cast<std::size_t>(range.length));
  return toUtf8(pieces.before) + std::string(replacement) + toUtf8(pieces.after);
}

}  // namespace zorvat
