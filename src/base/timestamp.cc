/*
 * Converts between the fixed-width UTC text and milliseconds since the epoch, using its own
 * calendar arithmetic on day counts. Parsing checks the shape first, then reads the fields by
 * position, combines them and formats the result again to compare it with the input. Formatting is
 * therefore part of validation, and a change to its output also changes which texts are accepted.
 * Divisions of times before 1970 round down, so that the time of day is never negative.
 */
#include "base/timestamp.h"

#include <array>
#include <charconv>

namespace zorvat {
namespace {

constexpr std::size_t kTimestampLength = 24;
constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::int64_t kMillisPerMinute = 60 * kMillisPerSecond;
constexpr std::int64_t kMillisPerHour = 60 * kMillisPerMinute;
constexpr std::int64_t kMillisPerDay = 24 * kMillisPerHour;

// "yyyy-MM-ddTHH:mm:ss.SSSZ": the fixed characters by position; every other position is a digit.
constexpr std::string_view kLayout = "0000-00-00T00:00:00.000Z";

// C++ division truncates toward zero, so a nonzero remainder with operands of opposite sign needs
// one less: -1 / 1000 is 0 and becomes -1.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
    --quotient;
  }
  return quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms). Plain
// integer arithmetic, so every year works, not only those a time_t can hold.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31
  // for April, 306 for January.
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // A 400-year era has 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. That date has era 4, year of era 369 and day of era 135080: 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const std::int64_t dayOfEra = days - era * 146097;
  // The divisions take out the leap days so that 365 divides evenly into years. The last term
  // matters only on the final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where
  // 146000 would give 400.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula, again with March as 0: day 306 gives month 10, which is January,
  // and day 1 of it.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The width is a minimum, so a five-digit year is written whole. Callers pass no negative value,
// as the zeros would land before its sign.
void appendPadded(std::string& out, std::int64_t value, int width) {
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto length = static_cast<int>(written.ptr - digits.data());
  for (int i = length; i < width; ++i) {
    out.push_back('0');
  }
  out.append(digits.data(), static_cast<std::size_t>(length));
}

bool hasLayout(std::string_view text) {
  if (text.size() != kTimestampLength) {
    return false;
  }
  for (std::size_t i = 0; i < kTimestampLength; ++i) {
    const bool digitExpected = kLayout[i] == '0';
    const char c = text[i];
    if (digitExpected ? !(c >= '0' && c <= '9') : c != kLayout[i]) {
      return false;
    }
  }
  return true;
}

// Relies on hasLayout having found digits at these positions; it checks nothing itself.
unsigned digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value * 10 + static_cast<unsigned>(text[at + i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> parseTimestamp(std::string_view text) {
  if (!hasLayout(text)) {
    return std::nullopt;
  }
  const unsigned year = digitsAt(text, 0, 4);
  const unsigned month = digitsAt(text, 5, 2);
  const unsigned day = digitsAt(text, 8, 2);
  const unsigned hour = digitsAt(text, 11, 2);
  const unsigned minute = digitsAt(text, 14, 2);
  const unsigned second = digitsAt(text, 17, 2);
  const unsigned millis = digitsAt(text, 20, 3);
  // Second 60 is refused, so a leap second does not parse. The day is only held to 31 here; month
  // lengths are left to the comparison below, where 2023-02-30 comes back as 2023-03-02 and fails.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t value = daysFromCivil(year, month, day) * kMillisPerDay + hour * kMillisPerHour +
                             minute * kMillisPerMinute + second * kMillisPerSecond + millis;
  // A day past the end of its month rolls into the next one and no longer reads the same.
  if (formatTimestamp(value) != text) {
    return std::nullopt;
  }
  return value;
}

std::string formatTimestamp(std::int64_t millisSinceEpoch) {
  const std::int64_t days = floorDiv(millisSinceEpoch, kMillisPerDay);
  // From the remainder rather than days * kMillisPerDay, which overflows near the int64 minimum.
  std::int64_t ofDay = millisSinceEpoch % kMillisPerDay;
  // Matches the floored day: -1 is day -1 with 86399999 ms, written 1969-12-31T23:59:59.999Z.
  if (ofDay < 0) {
    ofDay += kMillisPerDay;
  }
  const CivilDate date = civilFromDays(days);

  std::string out;
  out.reserve(kTimestampLength + 8);
  // The sign is written apart so that the padding follows it: year -1 becomes "-0001".
  if (date.year < 0) {
    out.push_back('-');
    appendPadded(out, -date.year, 4);
  } else {
    appendPadded(out, date.year, 4);
  }
  out.push_back('-');
  appendPadded(out, date.month, 2);
  out.push_back('-');
  appendPadded(out, date.day, 2);
  out.push_back('T');
  // Each step writes the largest unit left and keeps the remainder for the next.
  appendPadded(out, ofDay / kMillisPerHour, 2);
  ofDay %= kMillisPerHour;
  out.push_back(':');
  appendPadded(out, ofDay / kMillisPerMinute, 2);
  ofDay %= kMillisPerMinute;
  out.push_back(':');
  appendPadded(out, ofDay / kMillisPerSecond, 2);
  out.push_back('.');
  appendPadded(out, ofDay % kMillisPerSecond, 3);
  out.push_back('Z');
  return out;
}

std::int64_t floorToMillis(std::int64_t value, std::int64_t unitsPerMillisecond) {
  if (unitsPerMillisecond <= 1) {
    // Already milliseconds; a non-positive scale has no meaning and leaves the value as it is.
    return value;
  }
  // With 1000 units per millisecond, -1 gives -1, not 0.
  return floorDiv(value, unitsPerMillisecond);
}

}  // namespace zorvat
