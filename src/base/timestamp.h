#pragma once
// The wire timestamp: exactly 24 characters "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC, as int64
// milliseconds since the Unix epoch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvat {

// Accepts only ASCII digits in the fixed layout, a real calendar date (years 0000-9999), hour at
// most 23, minute and second at most 59, and only when formatting the result gives the same text.
std::optional<std::int64_t> parseTimestamp(std::string_view text);

// Formats milliseconds since the epoch (floored). Years outside 0000-9999 are written with as many
// digits as they need and a leading "-" before year 0; such texts never parse back.
std::string formatTimestamp(std::int64_t millisSinceEpoch);

// Floors a finer time to whole milliseconds (floor division, also before 1970).
std::int64_t floorToMillis(std::int64_t value, std::int64_t unitsPerMillisecond);

}  // namespace zorvat
