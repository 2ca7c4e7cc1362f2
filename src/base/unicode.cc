#include "base/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace zorvat {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastScalar = 0x10FFFF;

// ---------------------------------------------------------------------------------------------
// UTF-8

struct DecodedScalar {
  char32_t scalar;
  std::size_t length;  // bytes consumed; for an invalid sequence its maximal valid prefix (>= 1)
  bool valid;
};

// Decodes one scalar at text[at] (at < text.size()) following the well-formed byte sequences of
// the Unicode standard; an ill-formed sequence consumes its maximal subpart, so that replacing
// each by U+FFFD gives the standard's recommended result.
DecodedScalar decodeScalar(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  std::size_t needed = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  char32_t scalar = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    scalar = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    scalar = lead & 0x0Fu;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    scalar = lead & 0x07u;
    if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < needed; ++k) {
    if (at + length >= text.size()) {
      return {kReplacementCharacter, length, false};
    }
    const auto next = static_cast<unsigned char>(text[at + length]);
    const unsigned char low = k == 0 ? secondLow : 0x80;
    const unsigned char high = k == 0 ? secondHigh : 0xBF;
    if (next < low || next > high) {
      return {kReplacementCharacter, length, false};
    }
    scalar = (scalar << 6) | (next & 0x3Fu);
    ++length;
  }
  return {scalar, length, true};
}

bool isScalarValue(char32_t c) { return c <= kLastScalar && !(c >= 0xD800 && c <= 0xDFFF); }

void appendUtf8(std::string& out, char32_t c) {
  if (!isScalarValue(c)) {
    c = kReplacementCharacter;
  }
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t asciiPrefixLength(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) {
      break;
    }
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
    ++i;
  }
  return i;
}

// Valid text unchanged; anything else with each ill-formed sequence as U+FFFD. Callers that hand
// text to ICU use this so that ICU only ever sees well-formed input.
class ValidText {
 public:
  explicit ValidText(std::string_view text) : view_(text) {
    if (!isValidUtf8(text)) {
      repaired_ = toValidUtf8(text);
      view_ = repaired_;
    }
  }
  ValidText(const ValidText&) = delete;
  ValidText& operator=(const ValidText&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string repaired_;
  std::string_view view_;
};

std::size_t utf16UnitsOfValid(std::string_view text) {
  std::size_t units = 0;
  for (char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    if ((b & 0xC0) != 0x80) {
      units += b >= 0xF0 ? 2 : 1;  // a four-byte sequence is a surrogate pair
    }
  }
  return units;
}

// ---------------------------------------------------------------------------------------------
// Grapheme clusters

// This thread's break iterator of ICU's root rules that `create` makes (a
// BreakIterator::create...Instance); null when ICU cannot make one. Break iterators are not
// thread-safe, so each thread keeps its own.
template <icu::BreakIterator* (*create)(const icu::Locale&, UErrorCode&)>
icu::BreakIterator* threadBreakIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(create(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
      created.reset();
    }
    return created;
  }();
  return iterator.get();
}

// Calls walk(*iterator) with the iterator set on the valid UTF-8 `text`, and detaches it before
// the text goes away; false, walk not called, when there is no iterator or ICU cannot take the text.
template <class Walk>
bool walkBreaks(icu::BreakIterator* iterator, std::string_view text, Walk walk) {
  if (iterator == nullptr) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_SUCCESS(status)) {
    iterator->setText(&utext, status);
  }
  if (U_FAILURE(status)) {
    utext_close(&utext);
    return false;
  }
  walk(*iterator);
  UText empty = UTEXT_INITIALIZER;
  utext_openUTF8(&empty, "", 0, &status);
  iterator->setText(&empty, status);
  utext_close(&empty);
  utext_close(&utext);
  return true;
}

// Calls visit(end) with the byte offset that ends each cluster of valid text, in order, until
// visit returns false.
template <class Visit>
void forEachClusterEnd(std::string_view text, Visit visit) {
  if (text.empty()) {
    return;
  }
  if (isAscii(text)) {
    // Among ASCII characters only CR LF forms a cluster of more than one character.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      if (!visit(i + 1)) {
        return;
      }
    }
    return;
  }
  const bool walked =
      walkBreaks(threadBreakIterator<&icu::BreakIterator::createCharacterInstance>(), text,
                 [&visit](icu::BreakIterator& iterator) {
                   iterator.first();
                   for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
                     if (!visit(static_cast<std::size_t>(end))) {
                       return;
                     }
                   }
                 });
  if (walked) {
    return;
  }
  // Without ICU's rules every scalar counts as its own cluster.
  for (std::size_t at = 0; at < text.size();) {
    at += decodeScalar(text, at).length;
    if (!visit(at)) {
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Normalisation and case

// ICU measures its UTF-8 inputs in int32_t.
bool fitsIcu(std::string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

icu::StringPiece piece(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()));
}

std::string normalize(const icu::Normalizer2* normalizer, std::string_view text) {
  const ValidText valid(text);
  if (isAscii(valid.view())) {
    return std::string(valid.view());  // ASCII is in every normalisation form
  }
  if (normalizer == nullptr || !fitsIcu(valid.view())) {
    return std::string(valid.view());
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(valid.view().size()));
  UErrorCode status = U_ZERO_ERROR;
  normalizer->normalizeUTF8(0, piece(valid.view()), sink, nullptr, status);
  if (U_FAILURE(status)) {
    return std::string(valid.view());
  }
  return out;
}

const icu::Normalizer2* nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

const icu::Normalizer2* nfkcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

constexpr std::string_view kRootLocale = "";

// The full lowercase mapping of one scalar alone: with no neighbours, no context rule can apply.
void appendLowercaseScalar(std::string& out, char32_t scalar) {
  UChar source[2];
  std::int32_t sourceLength = 0;
  U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(scalar));
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t mappedLength = u_strToLower(mapped, 8, source, sourceLength, kRootLocale.data(), &status);
  if (U_FAILURE(status) || mappedLength > 8) {
    appendUtf8(out, scalar);
    return;
  }
  for (std::int32_t i = 0; i < mappedLength;) {
    UChar32 c = 0;
    U16_NEXT(mapped, i, mappedLength, c);
    appendUtf8(out, static_cast<char32_t>(c));
  }
}

// Folds valid text in slices that end on scalar boundaries; full case folding has no context,
// so slicing changes nothing and keeps each slice within ICU's int32_t lengths.
std::string foldValid(std::string_view text) {
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + kSlice);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    const std::string_view slice = text.substr(at, end - at);
    std::string folded;
    icu::StringByteSink<std::string> sink(&folded, static_cast<std::int32_t>(slice.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(slice), sink, nullptr, status);
    if (U_FAILURE(status)) {
      folded.assign(slice);
    }
    out += folded;
    at = end;
  }
  return out;
}

}  // namespace

bool isAscii(std::string_view text) { return asciiPrefixLength(text) == text.size(); }

// -----------------------------------------------------------------------------------------------

bool isValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    at += asciiPrefixLength(bytes.substr(at));
    if (at == bytes.size()) {
      break;
    }
    const DecodedScalar decoded = decodeScalar(bytes, at);
    if (!decoded.valid) {
      return false;
    }
    at += decoded.length;
  }
  return true;
}

std::string toValidUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedScalar decoded = decodeScalar(bytes, at);
    if (decoded.valid) {
      out.append(bytes.substr(at, decoded.length));
    } else {
      appendUtf8(out, kReplacementCharacter);
    }
    at += decoded.length;
  }
  return out;
}

std::u32string toUtf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedScalar decoded = decodeScalar(text, at);
    out.push_back(decoded.scalar);
    at += decoded.length;
  }
  return out;
}

std::string toUtf8(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) {
    appendUtf8(out, c);
  }
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  const ValidText valid(text);
  std::size_t count = 0;
  forEachClusterEnd(valid.view(), [&count](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

namespace {

// The prefix of at most maxClusters clusters; none when the text holds no more than maxClusters
// and `whole` is false, as the last of them may go on past the text's end.
std::optional<std::string> clusterPrefix(std::string_view text, std::size_t maxClusters, bool whole) {
  const ValidText valid(text);
  std::size_t count = 0;
  std::size_t prefixEnd = 0;
  bool more = false;
  forEachClusterEnd(valid.view(), [&](std::size_t end) {
    if (count == maxClusters) {
      more = true;
      return false;
    }
    prefixEnd = end;
    ++count;
    return true;
  });
  if (!more && !whole) return std::nullopt;
  return std::string(valid.view().substr(0, prefixEnd));
}

}  // namespace

std::string graphemePrefix(std::string_view text, std::size_t maxClusters) {
  if (maxClusters == 0) return {};
  // Only the start of a long text is looked at when it holds a cluster more than asked for: no
  // boundary depends on more than the character after it, so the prefix is the one the whole text
  // gives, and the work is bounded by what is asked, not by the text's length.
  constexpr std::size_t kWindowBytesPerCluster = 16;
  if (maxClusters < text.size() / kWindowBytesPerCluster) {
    std::size_t end = maxClusters * kWindowBytesPerCluster;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (std::optional<std::string> prefix = clusterPrefix(text.substr(0, end), maxClusters, false)) return *prefix;
  }
  return *clusterPrefix(text, maxClusters, true);
}

std::vector<std::size_t> graphemeEnds(std::string_view text) {
  const ValidText valid(text);
  std::vector<std::size_t> ends;
  forEachClusterEnd(valid.view(), [&ends](std::size_t end) {
    ends.push_back(end);
    return true;
  });
  return ends;
}

std::vector<WordSegment> wordSegments(std::string_view text) {
  std::vector<WordSegment> out;
  if (text.empty() || !isValidUtf8(text) || !fitsIcu(text)) {
    return out;
  }
  const bool walked = walkBreaks(
      threadBreakIterator<&icu::BreakIterator::createWordInstance>(), text, [&out](icu::BreakIterator& iterator) {
        std::int32_t start = iterator.first();
        for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
          out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                         iterator.getRuleStatus() != UBRK_WORD_NONE});
          start = end;
        }
      });
  if (!walked) {
    out.push_back({0, text.size(), true});  // without ICU's rules the text is one word
  }
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const DecodedScalar decoded = decodeScalar(text, at);
    units += decoded.scalar > 0xFFFF ? 2 : 1;
    at += decoded.length;
  }
  return units;
}

std::string utf16Prefix(std::string_view text, std::size_t maxUnits) {
  const ValidText valid(text);
  const std::string_view view = valid.view();
  std::size_t units = 0;
  std::size_t prefixEnd = 0;
  forEachClusterEnd(view, [&](std::size_t end) {
    const std::size_t clusterUnits = utf16UnitsOfValid(view.substr(prefixEnd, end - prefixEnd));
    if (clusterUnits > maxUnits - units) {
      return false;
    }
    units += clusterUnits;
    prefixEnd = end;
    return true;
  });
  return std::string(view.substr(0, prefixEnd));
}

std::string nfc(std::string_view text) { return normalize(nfcNormalizer(), text); }

std::string nfkc(std::string_view text) { return normalize(nfkcNormalizer(), text); }

bool isNfc(std::string_view text) {
  if (!isValidUtf8(text)) {
    return false;
  }
  if (isAscii(text)) {
    return true;
  }
  const icu::Normalizer2* normalizer = nfcNormalizer();
  if (normalizer == nullptr || !fitsIcu(text)) {
    // Cannot be proven normalised, so it is not claimed to be.
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  const bool normalized = normalizer->isNormalizedUTF8(piece(text), status);
  return U_SUCCESS(status) && normalized;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  if (isAscii(a) && isAscii(b)) {
    return false;  // ASCII text is its own NFC
  }
  return nfc(a) == nfc(b);
}

bool isBlankScalar(char32_t scalar, BlankSet set) {
  switch (scalar) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    case 0x0085:
      return set == BlankSet::host;
    case 0xFEFF:
      return set == BlankSet::dictation;
    default:
      return false;
  }
}

std::string_view trimBlank(std::string_view text, BlankSet set) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedScalar decoded = decodeScalar(text, begin);
    if (!decoded.valid || !isBlankScalar(decoded.scalar, set)) {
      break;
    }
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const DecodedScalar decoded = decodeScalar(text, start);
    if (!decoded.valid || start + decoded.length != end || !isBlankScalar(decoded.scalar, set)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool isBlank(std::string_view text, BlankSet set) { return trimBlank(text, set).empty(); }

std::string lowercaseFull(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : static_cast<char>(byte));
      ++at;
      continue;
    }
    const DecodedScalar decoded = decodeScalar(text, at);
    appendLowercaseScalar(out, decoded.scalar);
    at += decoded.length;
  }
  return out;
}

std::string caseFold(std::string_view text) {
  const ValidText valid(text);
  if (isAscii(valid.view())) {
    std::string out(valid.view());
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + ('a' - 'A'));
      }
    }
    return out;
  }
  return foldValid(valid.view());
}

bool caseFoldEquals(std::string_view a, std::string_view b) { return caseFold(a) == caseFold(b); }

bool caseFoldContains(std::string_view haystack, std::string_view needle) {
  return caseFold(haystack).find(caseFold(needle)) != std::string::npos;
}

bool isNumericTypeScalar(char32_t scalar) {
  if (scalar > kLastScalar) {
    return false;
  }
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpaceScalar(char32_t scalar) {
  if (scalar > kLastScalar) {
    return false;
  }
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
}

bool isControlOrFormatScalar(char32_t scalar) {
  if (scalar > kLastScalar) {
    return false;
  }
  const std::int8_t category = u_charType(static_cast<UChar32>(scalar));
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool hasRightToLeftScalar(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const DecodedScalar decoded = decodeScalar(text, at);
    at += decoded.length;
    if (decoded.scalar < 0x590) {
      continue;  // Latin, Greek, Cyrillic and the rest below Hebrew run left to right
    }
    switch (u_charDirection(static_cast<UChar32>(decoded.scalar))) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_RIGHT_TO_LEFT_ISOLATE:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace zorvat
