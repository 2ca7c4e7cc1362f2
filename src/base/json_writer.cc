/*
 * Walks a Json value recursively and sends its compact text, piece by piece, to a sink that either
 * appends it to a string or only adds up its length. The public functions each build a sink and a
 * writer over it, start the walk at the root and look at the stored error only if the walk answers
 * false. The first refusal ends the walk at all levels, leaving the sink partly filled, so its
 * content counts only after success.
 */
#include "base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"

namespace zorvat {
namespace {

// ECMAScript's Number::toString of a finite double: the shortest digits that read back as the
// number, placed by the decimal exponent as the language does.
std::string ecmaScriptNumberText(double number) {
  // Negative zero would otherwise keep its sign and come out as "-0".
  if (number == 0) return "0";  // also -0
  std::array<char, 40> buffer{};
  // The shortest scientific form of a double takes at most 24 characters, as in
  // "-1.7976931348623157e+308", so the buffer always suffices and the error code needs no look.
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  // "-d.ddde+XX": the digits without the point, and n, the position of the point after them.
  const bool negative = text.front() == '-';
  const std::size_t ePosition = text.find('e');
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, ePosition - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so "+" is stepped over while "-" is left in:
  // "e+21" is read from the "2", "e-07" from the "-".
  std::from_chars(text.data() + ePosition + (text[ePosition + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  std::string out = negative ? "-" : "";
  // A whole number, filled up with zeros to the point: 1500 has digits "15" and n = 4, so two
  // zeros follow. The limit of 21 makes 1e20 the full 21 digits, while 1e21 has n = 22 and takes
  // the exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: "125" with n = 2 gives 12.5.
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions get -n zeros after the point: 0.000001 has n = -5 and is written with five
    // zeros before the 1. One decimal place smaller, 1e-7 has n = -6 and goes to the exponent
    // form.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    // A single digit takes no point: "1e-7", but "1.5e-7".
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

constexpr std::string_view kNull = "null";
constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";
constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// Bytes that cannot appear raw inside a JSON string. "/" is decided per call.
constexpr std::array<bool, 256> makeEscapeTable() {
  std::array<bool, 256> table{};
  // DEL and the bytes from 0x80 up stay false, so multi-byte UTF-8 passes through unchanged.
  for (int byte = 0; byte < 0x20; ++byte) {
    table[static_cast<std::size_t>(byte)] = true;
  }
  table['"'] = true;
  table['\\'] = true;
  return table;
}
constexpr std::array<bool, 256> kNeedsEscape = makeEscapeTable();

class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(char c) { out_.push_back(c); }
  void put(std::string_view text) { out_.append(text); }

 private:
  std::string& out_;
};

// Offers the same two put overloads as StringSink, which is all that Writer asks of a sink, and
// stores no text.
class CountingSink {
 public:
  void put(char) { ++size_; }
  void put(std::string_view text) { size_ += text.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// One template writes both the text and its length, so the two can never disagree.
template <class Sink>
class Writer {
 public:
  // Sink and options are kept by reference, so both must outlive the writer.
  Writer(Sink& sink, const JsonWriteOptions& options) : sink_(sink), options_(options) {}

  // Meaningful only after value() has answered false; before that it holds just the initial value.
  JsonWriteError error() const { return error_; }

  // Answers false at the first part that cannot be written; array() and object() call back into it
  // for nested values and pass that false straight up.
  bool value(const Json& json) {
    switch (json.type()) {
      case Json::value_t::null:
        sink_.put(kNull);
        return true;
      case Json::value_t::boolean:
        sink_.put(json.get<bool>() ? kTrue : kFalse);
        return true;
      case Json::value_t::number_integer:
        return integer(json.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return integer(json.get<std::uint64_t>());
      case Json::value_t::number_float:
        return floating(json.get<double>());
      case Json::value_t::string:
        return string(json.get_ref<const Json::string_t&>());
      case Json::value_t::array:
        return array(json.get_ref<const Json::array_t&>());
      case Json::value_t::object:
        return object(json.get_ref<const Json::object_t&>());
      case Json::value_t::binary:
      case Json::value_t::discarded:
        // Neither has a JSON text; refused like bytes that are not text.
        return fail(JsonWriteError::invalidUtf8);
    }
    return fail(JsonWriteError::invalidUtf8);
  }

 private:
  bool fail(JsonWriteError error) {
    error_ = error;
    return false;
  }

  template <class Integer>
  bool integer(Integer number) {
    // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
    // characters each.
    std::array<char, 24> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    sink_.put(std::string_view(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data())));
    return true;
  }

  bool floating(double number) {
    // JSON has no spelling for infinity or NaN, and to_chars would write them as words.
    if (!std::isfinite(number)) {
      return fail(JsonWriteError::nonFiniteNumber);
    }
    if (options_.ecmaScriptNumbers) {
      sink_.put(ecmaScriptNumberText(number));
      return true;
    }
    // The shortest text that reads back as the same double.
    std::array<char, 32> buffer{};
    // Without a format argument to_chars picks the shorter of fixed and scientific notation, with
    // at least two exponent digits: 1e-7 becomes "1e-07" here but "1e-7" in the ECMAScript form. A
    // whole double such as 2.0 is written "2", without a point.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    sink_.put(std::string_view(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data())));
    return true;
  }

  bool string(std::string_view text) {
    // The whole text is checked before its opening quote is written. Object keys come through here
    // too, so they meet the same check and escapes.
    if (!isValidUtf8(text)) {
      return fail(JsonWriteError::invalidUtf8);
    }
    sink_.put('"');
    // Start of the bytes not yet written. Unescaped stretches go out in one piece: for a"b the
    // quote at 1 first flushes "a", then its escape is written and the run restarts at 2, leaving
    // "b" for the put after the loop. Scanning by byte cannot split a character, since the escaped
    // bytes are all ASCII and never occur inside a multi-byte sequence.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const bool escape = kNeedsEscape[byte] || (byte == '/' && options_.escapeSlash);
      if (!escape) {
        continue;
      }
      sink_.put(text.substr(runStart, i - runStart));
      escaped(byte);
      runStart = i + 1;
    }
    sink_.put(text.substr(runStart));
    sink_.put('"');
    return true;
  }

  void escaped(unsigned char byte) {
    switch (byte) {
      case '"':
        sink_.put("\\\"");
        return;
      case '\\':
        sink_.put("\\\\");
        return;
      case '/':
        sink_.put("\\/");
        return;
      case '\b':
        sink_.put("\\b");
        return;
      case '\f':
        sink_.put("\\f");
        return;
      case '\n':
        sink_.put("\\n");
        return;
      case '\r':
        sink_.put("\\r");
        return;
      case '\t':
        sink_.put("\\t");
        return;
      default: {
        const char unicodeEscape[] = {'\\', 'u', '0', '0', kLowerHexDigits[byte >> 4], kLowerHexDigits[byte & 0x0F]};
        sink_.put(std::string_view(unicodeEscape, sizeof unicodeEscape));
        return;
      }
    }
  }

  bool array(const Json::array_t& elements) {
    sink_.put('[');
    bool first = true;
    for (const Json& element : elements) {
      // The comma goes before each element but the first, so an empty array is "[]" and none
      // trails.
      if (!first) {
        sink_.put(',');
      }
      first = false;
      if (!value(element)) {
        return false;
      }
    }
    sink_.put(']');
    return true;
  }

  // The std::map keeps keys in byte order, which is the order written.
  bool object(const Json::object_t& members) {
    sink_.put('{');
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) {
        sink_.put(',');
      }
      first = false;
      if (!string(key)) {
        return false;
      }
      sink_.put(':');
      if (!value(member)) {
        return false;
      }
    }
    sink_.put('}');
    return true;
  }

  Sink& sink_;
  const JsonWriteOptions& options_;
  JsonWriteError error_ = JsonWriteError::invalidUtf8;
};

}  // namespace

// The options are taken by value and so live as long as the writer that refers to them. On a
// refusal the partial text is dropped with the local string.
JsonWriteResult writeJson(const Json& value, JsonWriteOptions options) {
  std::string text;
  StringSink sink(text);
  Writer<StringSink> writer(sink, options);
  if (!writer.value(value)) return Failure(writer.error());
  return text;
}

// Runs the same walk without building the whole text. The size matches writeJson only for the same
// options, since both slash escaping and the number form change the length.
std::optional<std::size_t> jsonWrittenSize(const Json& value, JsonWriteOptions options) {
  CountingSink sink;
  Writer<CountingSink> writer(sink, options);
  if (!writer.value(value)) {
    return std::nullopt;
  }
  return sink.size();
}

}  // namespace zorvat
