/*
 * Holds the JSON reader to strict input rules and the value helpers to answers that never coerce.
 * Text goes through readJson, which gives either a value or one reason for refusing it; number
 * tokens then go on to the integer and double readers, which must agree with the written digits
 * and not merely with the nearest double. Numbers too large for a double are accepted and become
 * infinity, and the helpers turn that into no value. The later tests build values directly in
 * code, which allows contents that readJson would refuse, such as NaN or strings that are not
 * UTF-8. Helpers that return pointers must point into the value they were given.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvat {
namespace {

// Writes all openers and then all closers, with nothing between them. That is complete for arrays,
// but with an object opener such as {"k": the innermost member lacks its value, and a caller who
// wants valid text has to insert one in the middle.
std::string nested(std::size_t depth, const char* open, const char* close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

struct RejectCase {
  const char* name;
  // A std::string rather than a C string, because some cases contain NUL bytes and are built with
  // an explicit length. A plain literal would be cut at the NUL and test a shorter text.
  std::string text;
  JsonReadError error;
};

class JsonRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(JsonRejects, GivesNoValueAndTheReason) {
  const JsonReadResult result = readJson(GetParam().text);
  // Has to stop the test here, since the next line asks for an error that a successful result does
  // not hold.
  ASSERT_FALSE(result) << GetParam().name;
  EXPECT_EQ(result.error(), GetParam().error) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, JsonRejects,
    ::testing::Values(
        RejectCase{"empty", "", JsonReadError::syntax}, RejectCase{"only white space", " \n\t", JsonReadError::syntax},
        RejectCase{"trailing bytes", R"({"a":1} x)", JsonReadError::syntax},
        RejectCase{"second value", R"({"a":1}{"b":2})", JsonReadError::syntax},
        RejectCase{"trailing comma", R"({"a":1,})", JsonReadError::syntax},
        RejectCase{"comment", "{} // note", JsonReadError::syntax},
        RejectCase{"byte order mark", "\xEF\xBB\xBF{}", JsonReadError::syntax},
        RejectCase{"nul after value", std::string("{}\0", 3), JsonReadError::syntax},
        RejectCase{"nul then more", std::string("[1]\0[2]", 7), JsonReadError::syntax},
        RejectCase{"nul inside string", std::string("[\"a\0b\"]", 7), JsonReadError::syntax},
        RejectCase{"non-breaking space as white space", "{}\xC2\xA0", JsonReadError::syntax},
        RejectCase{"raw control character in string", "{\"a\":\"x\x01\"}", JsonReadError::syntax},
        // A number too large for a double is a value, so the text around it decides.
        RejectCase{"overflow then trailing comma", "[1e400,]", JsonReadError::syntax},
        RejectCase{"overflow then trailing bytes", "[1e400] x", JsonReadError::syntax},
        RejectCase{"overflow then a leading zero", "[1e400,01]", JsonReadError::syntax},
        RejectCase{"overflow then a lone minus", "[-1e400,-]", JsonReadError::syntax},
        RejectCase{"overflow then a second exponent", "[1e400e5]", JsonReadError::syntax},
        RejectCase{"overflow then a point", "[1e400.5]", JsonReadError::syntax},
        RejectCase{"overflow without a separator", "[1e400 1]", JsonReadError::syntax},
        RejectCase{"overflow as a key", "{1e400:1}", JsonReadError::syntax},
        RejectCase{"overflow then a duplicate key", R"({"a":1e400,"a":1})", JsonReadError::duplicateKey},
        RejectCase{"overflow then invalid UTF-8", "[1e400,\"\xFF\"]", JsonReadError::invalidUtf8},
        RejectCase{"overflow then a lone surrogate", R"([-1e400,"\ud800"])", JsonReadError::invalidUtf8},
        RejectCase{"overflow then too deep", "[1e400," + nested(512, "[", "]") + "]", JsonReadError::tooDeep},
        RejectCase{"bare overflowing number", "1e400", JsonReadError::bareScalar},
        RejectCase{"NaN literal", "[NaN]", JsonReadError::syntax},
        RejectCase{"duplicate key", R"({"a":1,"a":2})", JsonReadError::duplicateKey},
        RejectCase{"duplicate key nested", R"({"a":{"b":[{"c":1,"d":2,"c":3}]}})", JsonReadError::duplicateKey},
        RejectCase{"duplicate key via escape", R"({"a":1,"\u0061":2})", JsonReadError::duplicateKey},
        RejectCase{"bare string", R"("text")", JsonReadError::bareScalar},
        RejectCase{"bare number", "42", JsonReadError::bareScalar},
        RejectCase{"bare true", "true", JsonReadError::bareScalar},
        RejectCase{"bare null", " null ", JsonReadError::bareScalar},
        RejectCase{"array depth 513", nested(513, "[", "]"), JsonReadError::tooDeep},
        RejectCase{"object depth 513", nested(513, "{\"k\":", "}").replace(513 * 5, 0, "0"), JsonReadError::tooDeep},
        RejectCase{"very deep", nested(100000, "[", "]"), JsonReadError::tooDeep},
        RejectCase{"invalid byte in string", "{\"a\":\"\xFF\"}", JsonReadError::invalidUtf8},
        RejectCase{"overlong encoding", "{\"a\":\"\xC0\xAF\"}", JsonReadError::invalidUtf8},
        RejectCase{"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", JsonReadError::invalidUtf8},
        RejectCase{"truncated sequence", "{\"a\":\"\xE2\x82\"}", JsonReadError::invalidUtf8},
        RejectCase{"invalid byte in key", "{\"\xFE\":1}", JsonReadError::invalidUtf8},
        RejectCase{"invalid byte outside strings", "[1,\xFF]", JsonReadError::invalidUtf8},
        RejectCase{"lone high surrogate escape", R"(["\ud800"])", JsonReadError::invalidUtf8},
        RejectCase{"lone low surrogate escape", R"(["\udc00"])", JsonReadError::invalidUtf8},
        RejectCase{"reversed surrogate escapes", R"(["\udc00\ud800"])", JsonReadError::invalidUtf8},
        RejectCase{"high surrogate then letter", R"(["\ud800x"])", JsonReadError::invalidUtf8}),
    [](const auto& testInfo) {
      // GoogleTest allows only letters, digits and underscores in these names and wants them
      // unique. "overflow then invalid UTF-8" becomes overflow_then_invalid_UTF_8, so two cases
      // that differ only in punctuation or spaces would collide.
      std::string name = testInfo.param.name;
      for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(JsonReader, AcceptsDepthAtTheLimit) {
  // The deepest text still accepted; the reject table holds its counterpart at 513, so together
  // they fix the limit exactly.
  EXPECT_TRUE(readJson(nested(512, "[", "]")));
  std::string objects = nested(512, "{\"k\":", "}");
  // Each opener is 5 characters, so this lands right after the last one and gives the innermost
  // "k" a value. Without it the text would fail for its syntax and say nothing about depth.
  objects.insert(512 * 5, "0");
  EXPECT_TRUE(readJson(objects));
}

TEST(JsonReader, HonoursASmallerDepthLimit) {
  const JsonReadOptions options{.maxDepth = 2};
  // Only arrays and objects count as levels: the 1 inside two arrays does not make a third.
  EXPECT_TRUE(readJson("[[1]]", options));
  const JsonReadResult result = readJson("[[[1]]]", options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), JsonReadError::tooDeep);
}

TEST(JsonReader, AcceptsBareScalarsWhenAllowed) {
  const JsonReadOptions options{.allowBareScalar = true};
  const JsonReadResult text = readJson(R"( "x" )", options);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "x");
  const JsonReadResult number = readJson("-7", options);
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, -7);
  // Allowing a bare scalar does not relax the rule that the text holds exactly one value.
  EXPECT_FALSE(readJson("1 2", options));
}

TEST(JsonReader, AllowsJsonWhiteSpaceAroundTheValue) {
  // Uses all four characters JSON counts as white space, before and after the value. The
  // non-breaking space among the rejected cases marks the other side of this rule.
  const JsonReadResult result = readJson(" \t\r\n{\"a\" : [ 1 , 2 ] }\n\r\t ");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->at("a").size(), 2u);
}

TEST(JsonReader, BuildsNestedValuesInOrder) {
  // Array elements are checked by index and members by key, so the order of the keys within an
  // object is not asserted.
  const JsonReadResult result = readJson(R"({"z":[1,{"y":null,"x":[true,false]},"s"],"a":{},"e":[]})");
  ASSERT_TRUE(result);
  const Json& value = *result;
  EXPECT_EQ(value.at("z").at(0), 1);
  EXPECT_TRUE(value.at("z").at(1).at("y").is_null());
  EXPECT_EQ(value.at("z").at(1).at("x"), Json::array({true, false}));
  EXPECT_EQ(value.at("z").at(2), "s");
  EXPECT_TRUE(value.at("a").is_object());
  EXPECT_TRUE(value.at("e").is_array());
  // Same keys in different objects are not duplicates.
  EXPECT_TRUE(readJson(R"({"a":{"a":1},"b":{"a":2}})"));
}

TEST(JsonReader, KeepsUnicodeTextAndDecodesEscapes) {
  const JsonReadResult result = readJson(R"({"t":"\u00e9\ud83d\ude00\n\/","r":"é😀"})");
  ASSERT_TRUE(result);
  // The two escapes d83d and de00 form one character: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600,
  // four bytes in UTF-8. Encoding each half by itself would give six bytes that are not valid
  // UTF-8.
  EXPECT_EQ(result->at("t"), "\xC3\xA9\xF0\x9F\x98\x80\n/");
  EXPECT_EQ(result->at("r"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonReader, KeepsTheKindOfEachNumber) {
  struct Case {
    const char* text;
    Json::value_t kind;
  };
  // Integers without a sign are stored as unsigned and negative ones as signed, up to the 64-bit
  // limits; one step beyond either limit the number becomes a float. A point or an exponent also
  // makes these small numbers floats, even where the value is whole, as in 1.0 and 1e2.
  const Case cases[] = {
      {"[1]", Json::value_t::number_unsigned},
      {"[0]", Json::value_t::number_unsigned},
      {"[-1]", Json::value_t::number_integer},
      {"[18446744073709551615]", Json::value_t::number_unsigned},
      {"[18446744073709551616]", Json::value_t::number_float},
      {"[-9223372036854775808]", Json::value_t::number_integer},
      {"[-9223372036854775809]", Json::value_t::number_float},
      {"[1.0]", Json::value_t::number_float},
      {"[1e2]", Json::value_t::number_float},
      {"[-0.0]", Json::value_t::number_float},
  };
  for (const Case& c : cases) {
    const JsonReadResult result = readJson(c.text);
    ASSERT_TRUE(result) << c.text;
    EXPECT_EQ(result->at(0).type(), c.kind) << c.text;
  }
}

struct IntegerCase {
  const char* text;
  // An empty optional means the reader must refuse the value. It differs from 0, which is a valid
  // answer.
  std::optional<std::int64_t> asInt64;
  std::optional<std::uint64_t> asUInt64;
};

TEST(JsonReader, ExactIntegersOnlyWhenInRange) {
  constexpr auto kMaxInt64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMinInt64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMaxUInt64 = std::numeric_limits<std::uint64_t>::max();
  // Whether a number counts as an integer depends on its value, not its spelling: 1e2 is 100 and
  // -0.0 is 0, even for the unsigned reader. Strings, booleans, null and arrays are never
  // converted, so "1" and true give nothing.
  const IntegerCase cases[] = {
      {"1", 1, 1u},
      {"-1", -1, std::nullopt},
      {"0", 0, 0u},
      {"-0.0", 0, 0u},
      {"9223372036854775807", kMaxInt64, 9223372036854775807u},
      {"9223372036854775808", std::nullopt, 9223372036854775808u},
      {"-9223372036854775808", kMinInt64, std::nullopt},
      {"18446744073709551615", std::nullopt, kMaxUInt64},
      {"1.0", 1, 1u},
      {"1e2", 100, 100u},
      {"-3e0", -3, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"-0.5", std::nullopt, std::nullopt},
      {"1e-300", std::nullopt, std::nullopt},
      // 2^63 as a float: one past the int64 range, in the uint64 range.
      {"9223372036854775808.0", std::nullopt, 9223372036854775808u},
      // -2^63 is representable.
      {"-9223372036854775808.0", kMinInt64, std::nullopt},
      // 2^64 as a float is out of every range.
      {"18446744073709551616.0", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
  };
  // The cases are single tokens, which the reader refuses by default with bareScalar.
  const JsonReadOptions bare{.allowBareScalar = true};
  for (const IntegerCase& c : cases) {
    const JsonReadResult result = readJson(c.text, bare);
    ASSERT_TRUE(result) << c.text;
    EXPECT_EQ(exactInt64(*result), c.asInt64) << c.text;
    EXPECT_EQ(exactUInt64(*result), c.asUInt64) << c.text;
  }
}

// What each number token reads as. A double is whole only when the token was an exact integer,
// and stays within one unit in the last place of the written value.
struct NumberCase {
  // A std::string because the longest cases are assembled from 400 or more digits.
  std::string text;
  // The kind the reader stores, which need not follow the spelling: 2.0 stays a float, while
  // 9007199254740993.0 is kept as an integer because a double would lose its last digit.
  Json::value_t kind;
  std::optional<std::int64_t> asInt64;
  std::optional<std::uint64_t> asUInt64;
  double value;  // what get<double>() gives; finiteNumber gives it when finite
};

TEST(JsonReader, NumbersAreDecidedFromTheirText) {
  constexpr auto kMaxInt64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMinInt64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMaxUInt64 = std::numeric_limits<std::uint64_t>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The smallest positive double. A written value that is not zero but too small for a double
  // reads as this with its sign, since plain zero would pass for an exact integer.
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  using K = Json::value_t;
  // When the nearest double of a fraction is whole, the expected value is the neighbour on the
  // side of the written number. 11.0000000000000001 rounds to 11, so 11.000000000000002 is
  // expected; 2.9999999999999999999 rounds to 3, so it goes down to 2.9999999999999996. Just below
  // 2^52 doubles are 0.5 apart, so 4503599627370494.9999999 becomes 4503599627370494.5. From 2^52
  // on there is no fractional neighbour left, and the float kind alone tells that the number was
  // not an exact integer.
  const std::vector<NumberCase> cases = {
      // Exact integers in other spellings.
      {"2.0", K::number_float, 2, 2u, 2.0},
      {"1e3", K::number_float, 1000, 1000u, 1000.0},
      {"1E+2", K::number_float, 100, 100u, 100.0},
      {"10e-1", K::number_float, 1, 1u, 1.0},
      {"-0.0", K::number_float, 0, 0u, -0.0},
      {"0e999999999", K::number_float, 0, 0u, 0.0},
      {"-3.000e0", K::number_float, -3, std::nullopt, -3.0},
      // Fractions, also those whose nearest double is whole.
      {"1.5", K::number_float, std::nullopt, std::nullopt, 1.5},
      {"0.1", K::number_float, std::nullopt, std::nullopt, 0.1},
      {"-0.5", K::number_float, std::nullopt, std::nullopt, -0.5},
      {"11.0000000000000001", K::number_float, std::nullopt, std::nullopt, 11.000000000000002},
      {"2.9999999999999999999", K::number_float, std::nullopt, std::nullopt, 2.9999999999999996},
      {"-2.9999999999999999999", K::number_float, std::nullopt, std::nullopt, -2.9999999999999996},
      {"1e-400", K::number_float, std::nullopt, std::nullopt, kTiny},
      {"-1e-400", K::number_float, std::nullopt, std::nullopt, -kTiny},
      {"1e-99999999999999999999999", K::number_float, std::nullopt, std::nullopt, kTiny},
      {"4503599627370494.9999999", K::number_float, std::nullopt, std::nullopt, 4503599627370494.5},
      // From 2^52 on every double is whole: exact integers become integers, fractions stay floats.
      {"4503599627370496.5", K::number_float, std::nullopt, std::nullopt, 4503599627370496.0},
      {"4503599627370495.9999999", K::number_float, std::nullopt, std::nullopt, 4503599627370496.0},
      {"9007199254740993.0", K::number_unsigned, 9007199254740993, 9007199254740993u, 9007199254740992.0},
      {"-9007199254740993e0", K::number_integer, -9007199254740993, std::nullopt, -9007199254740992.0},
      {"123456789012345678901234567890e-10", K::number_float, std::nullopt, std::nullopt,
       12345678901234567890.123456789},
      {"123456789012345678900000000000e-10", K::number_unsigned, std::nullopt, 12345678901234567890u,
       12345678901234567890.0},
      // The edges of the integer ranges, written plainly and as floats.
      {"9223372036854775807", K::number_unsigned, kMaxInt64, 9223372036854775807u, 9223372036854775807.0},
      {"9223372036854775807e0", K::number_unsigned, kMaxInt64, 9223372036854775807u, 9223372036854775807.0},
      {"9223372036854775808", K::number_unsigned, std::nullopt, 9223372036854775808u, 9223372036854775808.0},
      {"-9223372036854775808", K::number_integer, kMinInt64, std::nullopt, -9223372036854775808.0},
      {"-922337203685477580.8e1", K::number_integer, kMinInt64, std::nullopt, -9223372036854775808.0},
      {"-9223372036854775809", K::number_float, std::nullopt, std::nullopt, -9223372036854775808.0},
      {"-9223372036854775809.0", K::number_float, std::nullopt, std::nullopt, -9223372036854775808.0},
      {"18446744073709551615", K::number_unsigned, std::nullopt, kMaxUInt64, 18446744073709551615.0},
      {"18446744073709551615.0", K::number_unsigned, std::nullopt, kMaxUInt64, 18446744073709551615.0},
      {"18446744073709551616", K::number_float, std::nullopt, std::nullopt, 18446744073709551616.0},
      {"1e20", K::number_float, std::nullopt, std::nullopt, 1e20},
      // Beyond a double: the infinity of the sign, which no reader takes.
      {"1.7976931348623158e308", K::number_float, std::nullopt, std::nullopt, std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", K::number_float, std::nullopt, std::nullopt, kInf},
      {"1e400", K::number_float, std::nullopt, std::nullopt, kInf},
      {"-1e400", K::number_float, std::nullopt, std::nullopt, -kInf},
      {"1e999999999", K::number_float, std::nullopt, std::nullopt, kInf},
      {"-1e99999999999999999999999", K::number_float, std::nullopt, std::nullopt, -kInf},
      {"1" + std::string(400, '0'), K::number_float, std::nullopt, std::nullopt, kInf},
      {"-" + std::string(401, '9'), K::number_float, std::nullopt, std::nullopt, -kInf},
  };
  const JsonReadOptions bare{.allowBareScalar = true};
  for (const NumberCase& c : cases) {
    const JsonReadResult result = readJson(c.text, bare);
    ASSERT_TRUE(result) << c.text;
    EXPECT_EQ(result->type(), c.kind) << c.text;
    EXPECT_EQ(exactInt64(*result), c.asInt64) << c.text;
    EXPECT_EQ(exactUInt64(*result), c.asUInt64) << c.text;
    // For values stored as integers this conversion rounds: 9007199254740993 comes out as
    // 9007199254740992, while exactInt64 still gives every digit.
    const double value = result->get<double>();
    EXPECT_EQ(value, c.value) << c.text;
    // Needed beside the comparison above, because -0.0 == 0.0 holds and a lost sign would go
    // unnoticed.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    // Infinity is stored in the value but never handed out as a finite number, so 1e400 must give
    // nothing here.
    EXPECT_EQ(finiteNumber(&*result), std::isfinite(c.value) ? std::optional(c.value) : std::nullopt) << c.text;
  }
}

TEST(JsonReader, TruncatedIntegersDropTheWrittenFraction) {
  constexpr auto kMaxInt64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMinInt64 = std::numeric_limits<std::int64_t>::min();
  // Truncation goes toward zero, so -0.5 and -1e-400 both give 0. 812.99999999999999999 must give
  // 812 although its nearest double is 813, which works only because the reader keeps fractions
  // off whole doubles. That help ends near 2^52: 4503599627370495.9999999 is stored as
  // 4503599627370496.0, and cutting that would give an integer part one too high, so no value is
  // the right answer.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"812", 812},
      {"812.9", 812},
      {"812.99999999999999999", 812},
      {"-812.99999999999999999", -812},
      {"2.0", 2},
      {"-0.5", 0},
      {"1e-400", 0},
      {"-1e-400", 0},
      {"4503599627370494.9999999", 4503599627370494},
      {"9223372036854775807", kMaxInt64},
      {"9223372036854775807.0", kMaxInt64},
      {"-9223372036854775808", kMinInt64},
      {"-9223372036854775809", std::nullopt},
      {"9223372036854775808", std::nullopt},
      // A double cannot hold the integer part of a fraction this large.
      {"4503599627370495.9999999", std::nullopt},
      {"9007199254740993.5", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"true", std::nullopt},
      {"\"1\"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const JsonReadResult result = readJson(text, {.allowBareScalar = true});
    ASSERT_TRUE(result) << text;
    // Unlike exactInt64, this accepts a fraction and drops it, but it refuses the same kinds of
    // value and the same overflows.
    EXPECT_EQ(truncatedInt64(*result), expected) << text;
  }
}

TEST(JsonReader, OverflowingNumbersReadAsInfinityWhereverTheyStand) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Puts overflowing numbers at several depths, next to strings and a key with the same
  // characters, so that the reader has to tell tokens from text.
  const JsonReadResult result =
      readJson(R"({"s":"1e400","q":"\"-1e400\\","1e400":-1e400,"a":[1,1e400,{"k":"2e999","v":-2e999}],)"
               R"("after":[7,2.5,-1,"-9e999"]})");
  ASSERT_TRUE(result);
  const Json& value = *result;
  // Digits inside strings and keys are text, untouched.
  EXPECT_EQ(value.at("s"), "1e400");
  // The string contains an escaped quote and ends in an escaped backslash. Whoever takes its
  // closing quote for an escaped one loses track of where strings begin and end, and then misreads
  // the numbers that follow.
  EXPECT_EQ(value.at("q"), "\"-1e400\\");
  // The key keeps its spelling while its value, written with the same digits, becomes minus
  // infinity.
  EXPECT_EQ(value.at("1e400").get<double>(), -kInf);
  EXPECT_EQ(value.at("a").at(0), 1);
  EXPECT_EQ(value.at("a").at(1).get<double>(), kInf);
  EXPECT_EQ(value.at("a").at(2).at("k"), "2e999");
  EXPECT_EQ(value.at("a").at(2).at("v").get<double>(), -kInf);
  // Numbers after an overflowing one keep their value and kind.
  EXPECT_EQ(value.at("after"), Json::parse(R"([7,2.5,-1,"-9e999"])"));
  // The kinds are checked separately because comparing Json numbers goes by value across kinds: 7
  // equals 7.0, so the comparison above would not notice a changed kind.
  EXPECT_EQ(value.at("after").at(0).type(), Json::value_t::number_unsigned);
  EXPECT_EQ(value.at("after").at(1).type(), Json::value_t::number_float);
  EXPECT_EQ(value.at("after").at(2).type(), Json::value_t::number_integer);
}

TEST(JsonReader, ManyOverflowingNumbersCostOneMoreParse) {
  std::string text = "[";
  // Every element overflows, with the sign alternating by index. A reader that started over at
  // each such number would go through this text 100000 times, which would show as a very slow
  // test.
  for (int i = 0; i < 100000; ++i) text += i % 2 == 0 ? "1e400," : "-9e9999,";
  // Each element ends in a comma, so a final ordinary number is needed to close the array validly.
  // It makes the count 100001 and sits at index 100000.
  text += "0]";
  const JsonReadResult result = readJson(text);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 100001u);
  // Even indexes hold 1e400 and odd ones -9e9999, so the last pair shows that signs still match
  // their positions after many replacements.
  EXPECT_EQ(result->at(99998).get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(result->at(99999).get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(result->at(100000), 0);
}

TEST(JsonReader, ExactIntegersRefuseNonFiniteFloatsBuiltInCode) {
  // NaN compares false with everything, so a range check that only looks for values too low or too
  // high lets it through, and converting it to an integer is undefined. Infinity has the same
  // problem in the conversion.
  EXPECT_EQ(exactInt64(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
  EXPECT_EQ(exactInt64(Json(std::numeric_limits<double>::infinity())), std::nullopt);
  EXPECT_EQ(exactUInt64(Json(-std::numeric_limits<double>::infinity())), std::nullopt);
}

TEST(JsonReader, FindKeyLooksOnlyIntoObjects) {
  const Json object = {{"a", 1}, {"é", "x"}};
  ASSERT_NE(findKey(object, "a"), nullptr);
  EXPECT_EQ(*findKey(object, "a"), 1);
  ASSERT_NE(findKey(object, "é"), nullptr);
  EXPECT_EQ(findKey(object, "b"), nullptr);
  // Keys are matched with their case; "A" does not find "a".
  EXPECT_EQ(findKey(object, "A"), nullptr);
  // An array that contains "a", the string "a" and null all answer with a null pointer instead of
  // an exception, so a caller need not check the kind first.
  EXPECT_EQ(findKey(Json::array({"a"}), "a"), nullptr);
  EXPECT_EQ(findKey(Json("a"), "a"), nullptr);
  EXPECT_EQ(findKey(Json(), "a"), nullptr);
}

TEST(JsonReader, ValueReadersTakeOnlyTheirKind) {
  struct Case {
    const char* name;
    Json value;
    const char* text;  // what stringValue gives; nullptr for none
    std::optional<double> number;
  };
  // The invalid UTF-8 strings can only be made in code, since readJson refuses such text. They
  // must give no string even though the value is of the string kind. The largest unsigned integer
  // is a number but has no exact double, so 2^64 is what comes back.
  const std::vector<Case> cases = {
      {"ASCII text", "abc", "abc", std::nullopt},
      {"empty text", "", "", std::nullopt},
      {"non-ASCII text", "e\xCC\x81\xF0\x9F\x98\x80", "e\xCC\x81\xF0\x9F\x98\x80", std::nullopt},
      {"a digit string", "1", "1", std::nullopt},
      {"a stray continuation byte", "a\x80", nullptr, std::nullopt},
      {"an encoded surrogate", "\xED\xA0\x80", nullptr, std::nullopt},
      {"a truncated sequence", "\xC3", nullptr, std::nullopt},
      {"a signed integer", -3, nullptr, -3.0},
      {"an unsigned integer", 18446744073709551615u, nullptr, 18446744073709551615.0},
      {"a float", 0.25, nullptr, 0.25},
      {"negative zero", -0.0, nullptr, -0.0},
      {"the largest double", std::numeric_limits<double>::max(), nullptr, std::numeric_limits<double>::max()},
      {"infinity", std::numeric_limits<double>::infinity(), nullptr, std::nullopt},
      {"minus infinity", -std::numeric_limits<double>::infinity(), nullptr, std::nullopt},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), nullptr, std::nullopt},
      {"true", true, nullptr, std::nullopt},
      {"false", false, nullptr, std::nullopt},
      {"null", Json(), nullptr, std::nullopt},
      {"an array", Json::array({"a"}), nullptr, std::nullopt},
      {"an object", Json{{"a", 1}}, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string* text = stringValue(&c.value);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr) << c.name;
    } else {
      // Stops before the pointer is dereferenced on the next line.
      ASSERT_NE(text, nullptr) << c.name;
      EXPECT_EQ(*text, c.text) << c.name;
      // The text is the value's own, not a copy.
      EXPECT_EQ(text, c.value.get_ptr<const std::string*>()) << c.name;
    }
    EXPECT_EQ(finiteNumber(&c.value), c.number) << c.name;
  }
  // A null pointer counts as a missing value, so the result of findKey can be passed straight on:
  // an absent key and a member of the wrong kind give the same answer.
  EXPECT_EQ(stringValue(nullptr), nullptr);
  EXPECT_EQ(finiteNumber(nullptr), std::nullopt);
}

TEST(JsonReader, ArrayReadersWantEveryElementOfTheKind) {
  struct Case {
    const char* name;
    Json value;
    // Whether objectArray accepts the value; the flag below says the same for stringArray. An
    // empty array sets both, because it has no element of the wrong kind.
    bool objects;
    bool strings;
  };
  // One wrong element refuses the whole array, whichever kind comes first. In the case "an
  // object", the double braces build an object with the member "a" and not an array of two
  // strings, so it is refused although its content is text.
  const std::vector<Case> cases = {
      {"empty", Json::array(), true, true},
      {"objects", Json::array({Json::object(), Json{{"a", 1}}}), true, false},
      {"strings", Json::array({"a", ""}), false, true},
      // Element text is left to the caller.
      {"a string that is not UTF-8", Json::array({"\xC3"}), false, true},
      {"one string among objects", Json::array({Json::object(), "a"}), false, false},
      {"one object among strings", Json::array({"a", Json::object()}), false, false},
      {"nested arrays", Json::array({Json::array()}), false, false},
      {"null elements", Json::array({nullptr}), false, false},
      {"an object", Json{{"a", "b"}}, false, false},
      {"a string", "a", false, false},
      {"null", Json(), false, false},
  };
  for (const Case& c : cases) {
    // The value's own elements, not a copy.
    const auto* elements = c.value.get_ptr<const Json::array_t*>();
    // Compares addresses, so an equal copy would fail. For a value that is not an array the
    // expected pointer is null.
    EXPECT_EQ(objectArray(&c.value), c.objects ? elements : nullptr) << c.name;
    EXPECT_EQ(stringArray(&c.value), c.strings ? elements : nullptr) << c.name;
  }
  EXPECT_EQ(objectArray(nullptr), nullptr);
  EXPECT_EQ(stringArray(nullptr), nullptr);
}

TEST(JsonReader, HasExactKeysWantsEveryKeyAndNoOther) {
  struct Case {
    const char* name;
    Json value;
    bool exact;
  };
  // "as many keys, one other" shows that comparing the number of keys is not enough, and "a key
  // too many" that finding every wanted key is not enough either. A member whose value is null
  // still counts as present.
  const std::vector<Case> cases = {
      {"the same keys", {{"a", 1}, {"b", nullptr}}, true},
      {"a key missing", {{"a", 1}}, false},
      {"a key too many", {{"a", 1}, {"b", 2}, {"c", 3}}, false},
      {"as many keys, one other", {{"a", 1}, {"c", 2}}, false},
      {"keys differ in case", {{"a", 1}, {"B", 2}}, false},
      {"an array of the keys", Json::array({"a", "b"}), false},
      {"null", Json(), false},
  };
  const std::array<std::string_view, 2> keys = {"a", "b"};
  for (const Case& c : cases) {
    EXPECT_EQ(hasExactKeys(c.value, keys), c.exact) << c.name;
    // The wanted keys in reverse order must give the same answer, as the order in which they are
    // listed carries no meaning.
    EXPECT_EQ(hasExactKeys(c.value, {"b", "a"}), c.exact) << c.name;
  }
  // With no keys wanted, only an object without members fits.
  EXPECT_TRUE(hasExactKeys(Json::object(), {}));
  EXPECT_FALSE(hasExactKeys(Json::object(), {"a"}));
  // Keys are compared byte for byte: a precomposed letter does not stand for a decomposed one.
  EXPECT_FALSE(hasExactKeys(Json{{"\xC3\xA9", 1}}, {"e\xCC\x81"}));
}

}  // namespace
}  // namespace zorvat
