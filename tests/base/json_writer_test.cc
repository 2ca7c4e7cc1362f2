/*
 * Compares JSON text produced from Json values with exact expected strings and error codes.
 * Successful cases mostly pass through one helper that also compares the separately computed size
 * with the real byte count, so the two code paths cannot drift apart unnoticed. Refused values
 * must fail in both: the writer returns an error code and the size function returns nullopt. The
 * last tests feed written text back to the reader and check a second number format chosen by an
 * option.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace zorvat {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. A failed write is therefore recorded and the helper goes on.
std::string written(const Json& value, JsonWriteOptions options = {}) {
  const JsonWriteResult result = writeJson(value, options);
  EXPECT_TRUE(result);
  const std::optional<std::size_t> size = jsonWrittenSize(value, options);
  EXPECT_TRUE(size.has_value());
  // The checks above do not stop the helper, so this return keeps the lines below from
  // dereferencing an empty result; the caller then compares against an empty string.
  if (!result || !size) return {};
  EXPECT_EQ(*size, result->size()) << *result;
  return *result;
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"\x1a", R"("\u001a")"},
      {"\x7f", "\"\x7f\""},
      {" ", R"(" ")"},
      {"a/b", R"("a/b")"},
      {"é😀\xE2\x80\xA8", "\"é😀\xE2\x80\xA8\""},
      {"x\"y\\z\n", R"("x\"y\\z\n")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(Json(c.raw)), c.expected) << c.expected;
  }
}

TEST(JsonWriter, EscapesSlashOnlyWhenAsked) {
  const Json value = {{"p/q", "a/b//"}};
  EXPECT_EQ(written(value), R"({"p/q":"a/b//"})");
  const JsonWriteOptions slash{.escapeSlash = true};
  // The option reaches keys as well as values.
  EXPECT_EQ(written(value, slash), R"({"p\/q":"a\/b\/\/"})");
  // Each escaped slash counts two bytes.
  EXPECT_EQ(jsonWrittenSize(Json("///"), slash), 8u);
  // Three plain slashes and two quotes make 5 bytes; escaped, they make 3 * 2 + 2 = 8.
  EXPECT_EQ(jsonWrittenSize(Json("///")), 5u);
}

TEST(JsonWriter, WritesKeysInByteOrderAtEveryLevel) {
  Json value = Json::object();
  value["é"] = 1;  // 0xC3 0xA9 sorts after every ASCII key
  value["b"] = Json::object({{"z", 1}, {"a", 2}, {"B", 3}});
  value["a"] = Json::array({Json::object({{"y", true}, {"x", false}})});
  value["Z"] = nullptr;
  value["😀"] = 2;  // 0xF0 sorts after 0xC3
  // Insertion order above is deliberately unsorted. Bytes decide, not letters: Z (0x5A) comes
  // before a (0x61), and the object inside the array is sorted too.
  EXPECT_EQ(written(value), R"({"Z":null,"a":[{"x":false,"y":true}],"b":{"B":3,"a":2,"z":1},"é":1,"😀":2})");
}

TEST(JsonWriter, WritesNumbersExactly) {
  struct Case {
    Json value;
    const char* expected;
  };
  // The 64-bit limits would lose digits if they went through a double, so integers need their own
  // path. Doubles use the shortest digits that read back to the same value, and a whole one drops
  // its fraction: 1.0 becomes 1.
  const Case cases[] = {
      {Json(std::int64_t{0}), "0"},
      {Json(std::int64_t{-1}), "-1"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(1.0), "1"},
      {Json(-2.0), "-2"},
      {Json(0.1), "0.1"},
      {Json(1.5), "1.5"},
      {Json(0.29), "0.29"},
      {Json(1e21), "1e+21"},
      {Json(123456789012.0), "123456789012"},
      {Json(5e-324), "5e-324"},
      {Json(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.value), c.expected);
  }
}

TEST(JsonWriter, WritesLiteralsAndContainers) {
  EXPECT_EQ(written(Json()), "null");
  EXPECT_EQ(written(Json(true)), "true");
  EXPECT_EQ(written(Json(false)), "false");
  EXPECT_EQ(written(Json::array()), "[]");
  EXPECT_EQ(written(Json::object()), "{}");
  EXPECT_EQ(written(Json::array({1, "a", nullptr, Json::array({2})})), R"([1,"a",null,[2]])");
}

TEST(JsonWriter, RefusesNonFiniteNumbersAnywhere) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double number : values) {
    // The number sits at the top, after a valid array element, and two objects deep, so an error
    // found late or far down must still reach the caller.
    for (const Json& value :
         {Json(number), Json::array({1, number}), Json::object({{"a", Json::object({{"b", number}})}})}) {
      const JsonWriteResult result = writeJson(value);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), JsonWriteError::nonFiniteNumber);
      EXPECT_EQ(jsonWrittenSize(value), std::nullopt);
    }
  }
}

TEST(JsonWriter, RefusesInvalidUtf8InStringsAndKeys) {
  // In order: a byte that never occurs in UTF-8, a lead byte without its continuation, the
  // surrogate U+D800, an overlong slash, and U+110000, one past the last code point.
  const std::string bad[] = {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"};
  for (const std::string& text : bad) {
    for (const Json& value : {Json(text), Json::array({"ok", text}), Json::object({{text, 1}}),
                              Json::object({{"k", Json::object({{text, 1}})}})}) {
      const JsonWriteResult result = writeJson(value);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), JsonWriteError::invalidUtf8);
      EXPECT_EQ(jsonWrittenSize(value), std::nullopt);
    }
  }
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  const std::string texts[] = {
      R"({"a":[1,-2,18446744073709551615,-9223372036854775808,0.5,1e+300],"b":{"c":"x\"\\\n\u0001/"},"d":null,"e":true})",
      R"({"emoji":"😀👍🏽🇫🇷","nul":"\u0000","ctl":"\u001f\u007f"})",
      R"([[[[[]]]],{},"é"])",
  };
  for (const std::string& text : texts) {
    const JsonReadResult first = readJson(text);
    ASSERT_TRUE(first) << text;
    // Not compared with the source text, which may differ in form: the second sample has unsorted
    // keys and escapes U+007F, which the writer leaves raw.
    const std::string once = written(*first);
    const JsonReadResult second = readJson(once);
    ASSERT_TRUE(second) << once;
    EXPECT_EQ(*second, *first) << once;
    // Writing the reread value must give the same bytes, so one pass already reaches the stable
    // form.
    EXPECT_EQ(written(*second), once);
    const std::string slashed = written(*first, {.escapeSlash = true});
    const JsonReadResult third = readJson(slashed);
    ASSERT_TRUE(third) << slashed;
    EXPECT_EQ(*third, *first);
  }
}

}  // namespace
}  // namespace zorvat

namespace zorvat {
namespace {

// The outputs of ECMAScript's Number.prototype.toString (as RFC 8785 writes numbers).
TEST(JsonWriterEcmaScriptNumbersTest, NumbersAsTheLanguageWritesThem) {
  struct Case {
    double number;
    const char* text;
  };
  // Pairs sit on both sides of each switch to exponents: 1e-6 is spelled out but 1e-7 is not, and
  // 1e20 is but 1e21 is not. Negative zero loses its sign. The integer after the loop is 2^53 + 1,
  // which would turn into 9007199254740992 if it passed through a double.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123.456, "123.456"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.2345e21, "1.2345e+21"},
      {4.5, "4.5"},
      {2.0, "2"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000123, "0.000123"},
      {-1e-7, "-1e-7"},
      {333333333.33333329, "333333333.3333333"},
      {1e23, "1e+23"},
  };
  for (const Case& c : cases) {
    // This local hides the helper of the same name, so the size is compared separately below.
    const JsonWriteResult written = writeJson(Json(c.number), {.ecmaScriptNumbers = true});
    ASSERT_TRUE(written) << c.text;
    EXPECT_EQ(*written, c.text);
    EXPECT_EQ(jsonWrittenSize(Json(c.number), {.ecmaScriptNumbers = true}), std::string(c.text).size()) << c.text;
  }
  // Integers are written exactly in either mode.
  EXPECT_EQ(*writeJson(Json(std::int64_t{9007199254740993}), {.ecmaScriptNumbers = true}), "9007199254740993");
}

}  // namespace
}  // namespace zorvat
