/*
 * Checks the conversion between milliseconds since 1970 and a fixed 24-character UTC text, in both
 * directions. Parsing is strict and returns nullopt for any other shape or impossible date, while
 * formatting accepts the full 64-bit range, so years outside 0000 to 9999 yield text that does not
 * parse back. Instants before 1970 are negative and round towards the past, a rule the conversion
 * from finer units shares.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace zorvat {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

TEST(Timestamp, ParsesValidTexts) {
  struct Case {
    const char* text;
    std::int64_t millis;
  };
  // Year 0000 counts as a leap year, so its 29 February exists and lies 31 + 28 = 59 days after 1
  // January. The first and last instants of the four-digit range are both here.
  const Case cases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"1970-01-01T00:00:00.001Z", 1},
      {"2023-11-14T22:13:20.000Z", 1'700'000'000'000},
      {"2024-02-29T12:34:56.789Z", 1'709'210'096'789},
      {"2000-02-29T00:00:00.000Z", 951'782'400'000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1969-07-20T20:17:40.000Z", -14'182'940'000},
      {"0001-01-01T00:00:00.000Z", -62'135'596'800'000},
      {"0000-01-01T00:00:00.000Z", -62'167'219'200'000},
      {"0000-02-29T00:00:00.000Z", -62'167'219'200'000 + 59 * kMillisPerDay},
      {"9999-12-31T23:59:59.999Z", 253'402'300'799'999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseTimestamp(c.text), c.millis) << c.text;
    EXPECT_EQ(formatTimestamp(c.millis), c.text);
  }
}

TEST(Timestamp, RefusesImpossibleDatesAndTimes) {
  // Each field goes just past its limit, including zero for month and day. Hour 24 is refused even
  // at exactly midnight.
  const char* texts[] = {
      "2023-02-29T00:00:00.000Z",  // not a leap year
      "1900-02-29T00:00:00.000Z",  // century, not a leap year
      "2024-02-30T00:00:00.000Z", "2024-04-31T00:00:00.000Z", "2024-06-31T00:00:00.000Z",
      "2024-01-32T00:00:00.000Z", "2024-00-10T00:00:00.000Z", "2024-13-01T00:00:00.000Z",
      "2024-01-00T00:00:00.000Z", "2024-01-01T24:00:00.000Z", "2024-01-01T23:60:00.000Z",
      "2024-01-01T23:59:60.000Z",  // no leap seconds
      "2024-01-01T99:99:99.999Z",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parseTimestamp(text), std::nullopt) << text;
  }
}

TEST(Timestamp, RefusesEveryMalformedPosition) {
  const std::string valid = "2024-02-29T12:34:56.789Z";
  // Without this, the refusals below would prove nothing, since a parser that rejects everything
  // would pass them.
  ASSERT_TRUE(parseTimestamp(valid));
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const bool isDigit = valid[i] >= '0' && valid[i] <= '9';
    // The replacements are chosen by the kind of character, so each one really changes the text: a
    // digit becomes a, space or hyphen, a separator becomes 0, space or x.
    for (char replacement : {isDigit ? 'a' : '0', ' ', isDigit ? '-' : 'x'}) {
      std::string text = valid;
      text[i] = replacement;
      EXPECT_EQ(parseTimestamp(text), std::nullopt) << text;
    }
  }
  // The explicit length 25 keeps the trailing NUL in the last string. The Arabic-Indic literal is
  // split because the 0 after \xA2 would otherwise be read as part of the hex escape.
  const std::string shapes[] = {
      "",
      "2024-02-29T12:34:56.78Z",
      "2024-02-29T12:34:56.7890Z",
      "2024-02-29T12:34:56Z",
      "2024-02-29t12:34:56.789Z",
      "2024-02-29T12:34:56.789z",
      "2024-02-29T12:34:56.789+00:00",
      "2024-02-29 12:34:56.789Z",
      " 2024-02-29T12:34:56.789Z",
      "2024-02-29T12:34:56.789Z ",
      "+2024-02-29T12:34:56.789Z",
      "\xD9\xA2"
      "024-02-29T12:34:56.789Z",  // an Arabic-Indic digit
      std::string("2024-02-29T12:34:56.789Z\0", 25),
  };
  for (const std::string& text : shapes) {
    EXPECT_EQ(parseTimestamp(text), std::nullopt) << text;
  }
}

TEST(Timestamp, FormatsWithFloorBeforeTheEpoch) {
  // Division that truncates towards zero would leave second 0 and millisecond -1 here.
  EXPECT_EQ(formatTimestamp(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(formatTimestamp(-1000), "1969-12-31T23:59:59.000Z");
  // An exact multiple of a day must stay on its own day; one millisecond less moves to the day
  // before.
  EXPECT_EQ(formatTimestamp(-kMillisPerDay), "1969-12-31T00:00:00.000Z");
  EXPECT_EQ(formatTimestamp(-kMillisPerDay - 1), "1969-12-30T23:59:59.999Z");
}

TEST(Timestamp, FormatsYearsOutsideTheWireRangeWithoutParsingBack) {
  const std::int64_t beforeYearZero = -62'167'219'200'000 - 1;
  EXPECT_EQ(formatTimestamp(beforeYearZero), "-0001-12-31T23:59:59.999Z");
  EXPECT_EQ(formatTimestamp(253'402'300'800'000), "10000-01-01T00:00:00.000Z");
  // The two 64-bit limits check that the date arithmetic copes with the largest magnitudes.
  for (std::int64_t extreme : {beforeYearZero, std::int64_t{253'402'300'800'000},
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const std::string text = formatTimestamp(extreme);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(parseTimestamp(text), std::nullopt) << text;
  }
}

TEST(Timestamp, RoundTripsAcrossTheWireRange) {
  const std::int64_t first = -62'167'219'200'000;
  const std::int64_t last = 253'402'300'799'999;
  // A stride that is not a multiple of a day, second or leap cycle visits varied fields.
  const std::int64_t stride = (last - first) / 100'003;
  // The stride is about 36.5 days, giving 100,004 instants. The assertions stop at the first
  // mismatch instead of reporting thousands.
  for (std::int64_t millis = first; millis <= last; millis += stride) {
    const std::string text = formatTimestamp(millis);
    ASSERT_EQ(text.size(), 24u) << millis;
    ASSERT_EQ(parseTimestamp(text), millis) << text;
  }
}

TEST(Timestamp, FloorsFinerUnitsToMilliseconds) {
  struct Case {
    std::int64_t value;
    std::int64_t units;
    std::int64_t millis;
  };
  // The second column says how many units make one millisecond: 1000 for microseconds, 1'000'000
  // for nanoseconds. -1001 / 1000 truncates to -1 but must floor to -2, while -1000 divides evenly
  // and stays -1. The minimum has a remainder, so its floor is one below the truncated quotient;
  // subtracting before dividing would overflow there.
  const Case cases[] = {
      {1'700'000'000'123'456, 1000, 1'700'000'000'123},
      {1999, 1000, 1},
      {0, 1000, 0},
      {-1, 1000, -1},
      {-1000, 1000, -1},
      {-1001, 1000, -2},
      {-1'500'000, 1'000'000, -2},
      {42, 1, 42},
      {std::numeric_limits<std::int64_t>::min(), 1000, std::numeric_limits<std::int64_t>::min() / 1000 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floorToMillis(c.value, c.units), c.millis) << c.value << " / " << c.units;
  }
}

}  // namespace
}  // namespace zorvat
