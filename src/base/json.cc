#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace zorvat {
namespace {

// The messages nlohmann's lexer gives for text that is not UTF-8 and for "\u" escapes that do not
// pair up into a scalar. Only the part before "; last read:" is the library's own wording; the
// rest echoes the input and must not be searched.
constexpr std::string_view kIllFormedUtf8Message = "ill-formed UTF-8";
constexpr std::string_view kSurrogateMessage = "invalid string: surrogate U+";
constexpr std::string_view kLastReadMarker = "; last read:";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool namesInvalidText(std::string_view message) {
  const std::size_t end = message.find(kLastReadMarker);
  const std::string_view own = message.substr(0, end);
  return own.find(kIllFormedUtf8Message) != std::string_view::npos ||
         own.find(kSurrogateMessage) != std::string_view::npos;
}

// The id of nlohmann's out_of_range error for a number too large for a double ("number
// overflow"); the parser stops there.
constexpr int kNumberOverflowId = 406;

// 2^52, 2^63 and 2^64 are exact doubles. Below 2^52 a whole double has neighbours that are not
// whole, which the reader relies on; comparing against the others avoids converting an
// out-of-range double, which is undefined behaviour.
constexpr double kTwoPow52 = 4503599627370496.0;
constexpr std::uint64_t kInt64MinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool isIntegral(double value) { return std::isfinite(value) && std::trunc(value) == value; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents are clamped to this magnitude: far beyond the digits any text can hold, so every
// decision below comes out as for the written exponent, and no arithmetic can overflow.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;

// The exact value of a number token, read from its text: |value| = S × 10^exponent, where S is
// the token's digits without leading and trailing zeros.
class DecimalNumber {
 public:
  // A token of JSON number grammar. nlohmann hands over its tokens with the locale's decimal
  // point in place of '.', so any byte after the integer digits other than an 'e' is taken as
  // the point.
  explicit DecimalNumber(std::string_view token) {
    std::size_t at = 0;
    negative_ = !token.empty() && token[0] == '-';
    if (negative_) ++at;
    integerDigits_ = digitsAt(token, at);
    if (at < token.size() && token[at] != 'e' && token[at] != 'E') {
      ++at;
      fractionDigits_ = digitsAt(token, at);
    }
    std::int64_t written = 0;
    if (at < token.size()) {
      ++at;
      const bool negativeExponent = at < token.size() && token[at] == '-';
      if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
      for (; at < token.size() && isDigit(token[at]); ++at) {
        written = std::min(written * 10 + (token[at] - '0'), kExponentLimit);
      }
      if (negativeExponent) written = -written;
    }
    const auto count = static_cast<std::int64_t>(integerDigits_.size() + fractionDigits_.size());
    std::int64_t first = 0;
    while (first < count && digit(first) == '0') ++first;
    if (first == count) return;  // zero
    std::int64_t last = count - 1;
    while (digit(last) == '0') --last;
    first_ = first;
    significant_ = last - first + 1;
    exponent_ = written - static_cast<std::int64_t>(fractionDigits_.size()) + (count - 1 - last);
  }

  bool negative() const { return negative_; }
  bool isZero() const { return significant_ == 0; }
  bool isWhole() const { return isZero() || exponent_ >= 0; }
  // floor(log10 |value|); only for a value other than zero.
  std::int64_t order() const { return significant_ - 1 + exponent_; }

  // The integer part of |value|; none when it is 2^64 or more.
  std::optional<std::uint64_t> wholeMagnitude() const {
    const std::int64_t wholeDigits = significant_ + exponent_;
    if (isZero() || wholeDigits <= 0) return 0;
    if (wholeDigits > std::numeric_limits<std::uint64_t>::digits10 + 1) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (std::int64_t index = 0; index < wholeDigits; ++index) {
      const unsigned next = index < significant_ ? static_cast<unsigned>(digit(first_ + index) - '0') : 0;
      if (__builtin_mul_overflow(magnitude, 10U, &magnitude) || __builtin_add_overflow(magnitude, next, &magnitude)) {
        return std::nullopt;
      }
    }
    return magnitude;
  }

 private:
  static std::string_view digitsAt(std::string_view token, std::size_t& at) {
    const std::size_t from = at;
    while (at < token.size() && isDigit(token[at])) ++at;
    return token.substr(from, at - from);
  }

  // A digit of the integer and fraction digits written one after the other.
  char digit(std::int64_t index) const {
    const auto at = static_cast<std::size_t>(index);
    return at < integerDigits_.size() ? integerDigits_[at] : fractionDigits_[at - integerDigits_.size()];
  }

  bool negative_ = false;
  std::string_view integerDigits_;
  std::string_view fractionDigits_;
  std::int64_t first_ = 0;        // where the significant digits begin
  std::int64_t significant_ = 0;  // how many there are; 0 for zero
  std::int64_t exponent_ = 0;
};

std::int64_t negated(std::uint64_t magnitude) {
  return magnitude == kInt64MinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
}

// The value kept for a floating token, from nlohmann's correctly rounded double and the token's
// text, so that the kind and value alone tell whether the token was an exact integer: a whole
// number of 2^52 or more that fits an integer type becomes that integer, and a fraction never
// becomes a whole double below 2^52.
Json numberOf(double rounded, std::string_view token) {
  // A double that is not whole is below 2^52 and came from a fraction: nothing to decide.
  if (!isIntegral(rounded)) return Json(rounded);
  const DecimalNumber number(token);
  if (number.isWhole()) {
    if (std::fabs(rounded) < kTwoPow52) return Json(rounded);  // exact as a double
    const auto magnitude = number.wholeMagnitude();
    if (magnitude && !number.negative()) return Json(*magnitude);
    if (magnitude && *magnitude <= kInt64MinMagnitude) return Json(negated(*magnitude));
    return Json(rounded);  // out of every integer range
  }
  const auto wholePart = number.wholeMagnitude();
  if (!(std::fabs(rounded) < kTwoPow52) || !wholePart) return Json(rounded);
  // Rounding reached a whole number (11.0000000000000001 is 11.0, 1e-400 is 0.0). Keep the
  // neighbouring double on the side of the written value instead: still within one unit in the
  // last place, no longer whole, and truncating it drops the fraction as the text would.
  const bool writtenIsFurther = std::fabs(rounded) <= static_cast<double>(*wholePart);
  const double outward = number.negative() ? -kInfinity : kInfinity;
  return Json(std::nextafter(rounded, writtenIsFurther ? outward : 0.0));
}

// Whether a number token's value is too large for a double, decided as nlohmann's strtod decides
// it (both round correctly). The digits are counted first, so a long token costs one scan.
bool overflowsDouble(std::string_view token) {
  constexpr std::int64_t kMaxOrder = std::numeric_limits<double>::max_exponent10;  // 308
  const DecimalNumber number(token);
  if (number.isZero() || number.order() < kMaxOrder) return false;
  if (number.order() > kMaxOrder) return true;
  double value = 0;
  return std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc::result_out_of_range;
}

// One past the closing quote of the string that opens at `at`, or the end of the text.
std::size_t skipString(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// One past the number that starts at `at`, as nlohmann's lexer reads it; npos when the text
// there breaks the number grammar.
std::size_t skipNumber(std::string_view text, std::size_t at) {
  std::size_t i = at;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return std::string_view::npos;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return std::string_view::npos;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return std::string_view::npos;
  }
  return i;
}

// A number token too large for a double: its place among the text's number tokens, and its sign.
struct OverflowingNumber {
  std::size_t ordinal = 0;
  bool negative = false;
};

// Overwrites each number token too large for a double with "0" and spaces, in place, and says
// which tokens they were. Outside strings, a valid text has '-' and digits only in numbers; the
// scan stops at the first token that is not a number, where the parser stops at the latest, so
// everything the parser reads is scanned exactly as it reads it.
std::vector<OverflowingNumber> blankOverflowingNumbers(std::string& text) {
  std::vector<OverflowingNumber> found;
  std::size_t ordinal = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = skipString(text, at);
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++at;
      continue;
    }
    const std::size_t end = skipNumber(text, at);
    if (end == std::string_view::npos) break;
    if (overflowsDouble(std::string_view(text).substr(at, end - at))) {
      found.push_back({ordinal, c == '-'});
      // An overflowing token has at least five bytes, so "0" is never followed by a digit.
      text[at] = '0';
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(at + 1), text.begin() + static_cast<std::ptrdiff_t>(end),
                ' ');
    }
    ++ordinal;
    at = end;
  }
  return found;
}

// Builds the value from nlohmann's SAX events so that duplicate keys, depth and bare scalars are
// refused while parsing, before any oversized or hostile structure is materialised.
class StrictDomBuilder {
 public:
  // `text` is the text as given, for telling invalid UTF-8 apart; `overflows` are the number
  // tokens that were blanked out of the text actually parsed, in order.
  StrictDomBuilder(Json& root, std::string_view text, const JsonReadOptions& options,
                   std::span<const OverflowingNumber> overflows = {})
      : root_(root), text_(text), options_(options), overflows_(overflows) {
    stack_.reserve(16);
  }

  JsonReadError error() const { return error_; }
  // The parse stopped at a number too large for a double.
  bool overflowed() const { return overflowed_; }

  bool null() { return putScalar(Json(nullptr)); }
  bool boolean(bool value) { return putScalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return putNumber(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return putNumber(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) { return putNumber(numberOf(value, text)); }
  bool string(Json::string_t& value) { return putScalar(Json(value)); }
  // Only binary formats produce these; JSON text never does.
  bool binary(Json::binary_t& /*value*/) { return fail(JsonReadError::syntax); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    auto& members = stack_.back()->get_ref<Json::object_t&>();
    auto [slot, inserted] = members.emplace(name, nullptr);
    if (!inserted) {
      return fail(JsonReadError::duplicateKey);
    }
    pendingMember_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/, const Json::exception& failure) {
    if (failure.id == kNumberOverflowId) {
      overflowed_ = true;
      return fail(JsonReadError::syntax);
    }
    const bool invalidText = namesInvalidText(failure.what()) || !isValidUtf8(text_);
    return fail(invalidText ? JsonReadError::invalidUtf8 : JsonReadError::syntax);
  }

 private:
  bool fail(JsonReadError error) {
    error_ = error;
    return false;
  }

  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      auto& elements = parent->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *pendingMember_ = std::move(value);
    return pendingMember_;
  }

  bool putScalar(Json&& value) {
    if (stack_.empty() && !options_.allowBareScalar) {
      return fail(JsonReadError::bareScalar);
    }
    place(std::move(value));
    return true;
  }

  // A blanked-out token comes back as the infinity of its sign.
  bool putNumber(Json&& value) {
    const std::size_t ordinal = numbers_++;
    if (nextOverflow_ < overflows_.size() && overflows_[nextOverflow_].ordinal == ordinal) {
      value = overflows_[nextOverflow_++].negative ? -kInfinity : kInfinity;
    }
    return putScalar(std::move(value));
  }

  bool open(Json::value_t kind) {
    if (stack_.size() >= options_.maxDepth) {
      return fail(JsonReadError::tooDeep);
    }
    stack_.push_back(place(Json(kind)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::string_view text_;
  const JsonReadOptions& options_;
  std::vector<Json*> stack_;
  Json* pendingMember_ = nullptr;
  JsonReadError error_ = JsonReadError::syntax;
  std::span<const OverflowingNumber> overflows_;
  std::size_t nextOverflow_ = 0;
  std::size_t numbers_ = 0;
  bool overflowed_ = false;
};

bool parseInto(std::string_view text, StrictDomBuilder& builder) {
  return Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
}

// The array when every element has the given kind. Only for kinds other than numbers, whose
// type() tells the three number kinds apart.
const Json::array_t* arrayOf(const Json* value, Json::value_t kind) {
  if (value == nullptr || !value->is_array()) {
    return nullptr;
  }
  const auto* elements = value->get_ptr<const Json::array_t*>();
  for (const Json& element : *elements) {
    if (element.type() != kind) {
      return nullptr;
    }
  }
  return elements;
}

}  // namespace

JsonReadResult readJson(std::string_view text, JsonReadOptions options) {
  // nlohmann treats a NUL byte as the end of the input and skips a leading byte-order mark, so
  // "{}\0junk" would pass; neither is JSON (a NUL is not even allowed raw inside a string).
  if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string_view::npos) {
    return Failure(JsonReadError::syntax);
  }
  try {
    Json root;
    StrictDomBuilder builder(root, text, options);
    if (parseInto(text, builder)) return root;
    if (!builder.overflowed()) return Failure(builder.error());
    // A number too large for a double is a value out of every range, not bad JSON, but nlohmann
    // stops at it. Parse a copy with each such number blanked out in place (so the text stays
    // valid or invalid exactly where it was) and give them back as infinities.
    std::string blanked(text);
    const std::vector<OverflowingNumber> overflows = blankOverflowingNumbers(blanked);
    Json again;
    StrictDomBuilder second(again, text, options, overflows);
    if (parseInto(blanked, second)) return again;
    return Failure(second.error());
  } catch (const std::bad_alloc&) {
    // Out of memory on hostile input is a refusal like any other.
    return Failure(JsonReadError::syntax);
  } catch (const Json::exception&) {
    return Failure(JsonReadError::syntax);
  }
}

std::optional<std::int64_t> exactInt64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto magnitude = value.get<std::uint64_t>();
      if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(magnitude);
    }
    case Json::value_t::number_float: {
      // The reader keeps every exact integer of 2^52 or more that fits as an integer, and no
      // fraction as a whole double below 2^52: any other float is a fraction or out of range.
      const double number = value.get<double>();
      if (!isIntegral(number) || !(std::fabs(number) < kTwoPow52)) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> exactUInt64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number < 0) {
        return std::nullopt;
      }
      return static_cast<std::uint64_t>(number);
    }
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (!isIntegral(number) || number < 0.0 || !(number < kTwoPow52)) {
        return std::nullopt;
      }
      return static_cast<std::uint64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> truncatedInt64(const Json& value) {
  if (const auto exact = exactInt64(value)) return exact;
  if (!value.is_number_float()) return std::nullopt;
  // An exact integer of 2^52 or more that fits came as an integer kind above; any other float
  // that large is out of range or a fraction whose integer part a double cannot hold exactly.
  const double number = value.get<double>();
  if (!std::isfinite(number) || !(std::fabs(number) < kTwoPow52)) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(number));
}

const Json* findKey(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto& members = object.get_ref<const Json::object_t&>();
  const auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

const std::string* stringValue(const Json* value) {
  if (value == nullptr || !value->is_string()) {
    return nullptr;
  }
  const auto& text = value->get_ref<const std::string&>();
  return isValidUtf8(text) ? &text : nullptr;
}

std::optional<double> finiteNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  const double number = value->get<double>();
  if (!std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

const Json::array_t* objectArray(const Json* value) { return arrayOf(value, Json::value_t::object); }

const Json::array_t* stringArray(const Json* value) { return arrayOf(value, Json::value_t::string); }

bool hasExactKeys(const Json& object, std::span<const std::string_view> keys) {
  // An object's keys are unique, so as many keys as asked for, each present, is exactly them.
  if (!object.is_object() || object.size() != keys.size()) {
    return false;
  }
  for (const std::string_view key : keys) {
    if (findKey(object, key) == nullptr) {
      return false;
    }
  }
  return true;
}

bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys) {
  return hasExactKeys(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

namespace {

// Reads without building anything and keeps where a syntax error stopped the reader.
class SyntaxStopFinder {
 public:
  std::optional<std::size_t> stop() const { return stop_; }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool key(Json::string_t&) { return true; }
  bool parse_error(std::size_t position, const std::string&, const Json::exception& failure) {
    // A number beyond a double's range is well-formed; readJson takes it as an infinity.
    if (failure.id != kNumberOverflowId) stop_ = position;
    return false;
  }

 private:
  std::optional<std::size_t> stop_;
};

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::optional<JsonTextPlace> jsonSyntaxStop(std::string_view text) {
  std::size_t stop = 0;
  if (text.starts_with(kByteOrderMark)) {
    stop = 0;
  } else if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    stop = nul;
  } else {
    SyntaxStopFinder finder;
    try {
      Json::sax_parse(text.begin(), text.end(), &finder, Json::input_format_t::json, /*strict=*/true,
                      /*ignore_comments=*/false);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (!finder.stop()) return std::nullopt;
    // The reader counts the characters it read, the one it stopped on included.
    stop = std::min(*finder.stop() > 0 ? *finder.stop() - 1 : 0, text.size());
  }
  JsonTextPlace place;
  for (std::size_t i = 0; i < stop; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else if (!isUtf8Continuation(text[i])) {
      ++place.column;
    }
  }
  return place;
}

}  // namespace zorvat
