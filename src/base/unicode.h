#pragma once
// Unicode text rules on ICU. All texts are UTF-8; functions that take text assume it is valid
// UTF-8 unless they say otherwise (invalid input never crashes: it is treated as U+FFFD).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvat {

bool isValidUtf8(std::string_view bytes);
bool isAscii(std::string_view bytes);
// Replaces every invalid sequence by U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view bytes);

// Code points of valid UTF-8 text, and back.
std::u32string toUtf32(std::string_view text);
std::string toUtf8(std::u32string_view scalars);

// Extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view text);
// The first maxClusters clusters of the text (all of it when shorter).
std::string graphemePrefix(std::string_view text, std::size_t maxClusters);
// The byte offset that ends each cluster, in order (of the text as toValidUtf8 makes it).
std::vector<std::size_t> graphemeEnds(std::string_view text);

// The text cut at ICU's word boundaries: each piece's byte span, and whether it is a word (letters,
// numbers, ideographs, kana) rather than spaces or punctuation. The pieces cover valid text whole,
// in order; text that is not valid UTF-8 has none.
struct WordSegment {
  std::size_t start = 0;
  std::size_t end = 0;
  bool word = false;
  bool operator==(const WordSegment&) const = default;
};
std::vector<WordSegment> wordSegments(std::string_view text);

// UTF-16 code units the text would take.
std::size_t utf16Length(std::string_view text);
// The longest prefix ending on a grapheme-cluster boundary that takes at most maxUnits UTF-16 units.
std::string utf16Prefix(std::string_view text, std::size_t maxUnits);

std::string nfc(std::string_view text);
std::string nfkc(std::string_view text);
bool isNfc(std::string_view text);
// Equality under canonical equivalence (the NFC forms are equal).
bool canonicallyEqual(std::string_view a, std::string_view b);

// The two blank sets. host: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 (host commands, final paste, recipient names). dictation: the
// same without U+0085 and with U+FEFF.
enum class BlankSet { host, dictation };
bool isBlankScalar(char32_t scalar, BlankSet set);
// The text without blank scalars at both ends.
std::string_view trimBlank(std::string_view text, BlankSet set);
// True when the text is empty after trimming.
bool isBlank(std::string_view text, BlankSet set);

// Per-scalar full lowercase mapping, root locale, no context (so no final-sigma rule).
std::string lowercaseFull(std::string_view text);
// Full case folding, and comparisons "ignoring case" built on it.
std::string caseFold(std::string_view text);
bool caseFoldEquals(std::string_view a, std::string_view b);
bool caseFoldContains(std::string_view haystack, std::string_view needle);

// Character properties.
bool isNumericTypeScalar(char32_t scalar);      // Numeric_Type is Decimal, Digit or Numeric
bool isWhiteSpaceScalar(char32_t scalar);       // the White_Space property
bool isControlOrFormatScalar(char32_t scalar);  // general category Cc or Cf
// Whether any scalar of the text is strongly right-to-left (Hebrew, Arabic and the like) or opens
// a right-to-left embedding, override or isolate: without one no paragraph runs right to left.
bool hasRightToLeftScalar(std::string_view text);

}  // namespace zorvat
