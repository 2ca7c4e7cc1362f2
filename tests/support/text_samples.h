#pragma once
// Texts whose lengths differ by unit (extended grapheme clusters, code points, UTF-16 units, UTF-8
// bytes), for tests of limits counted in one unit or another.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvat::testsupport {

// U+1F600: one cluster, one code point, two UTF-16 units, four bytes.
inline const std::string kAstral = "\xF0\x9F\x98\x80";
// The French flag: one cluster, two code points, four UTF-16 units, eight bytes.
inline const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
// e + combining acute: one cluster, two code points, two UTF-16 units, three bytes.
inline const std::string kDecomposedE = "e\xCC\x81";
// The precomposed é: one code point, two bytes; canonically equivalent to kDecomposedE.
inline const std::string kComposedE = "\xC3\xA9";

// The unit written times times over.
inline std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace zorvat::testsupport
