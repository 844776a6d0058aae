// Stored local timestamps as whole microseconds of naive wall-clock time, with the calendar
// day and hour the detectors group by. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::patterns {

inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosPerHour = 3600 * kMicrosPerSecond;
inline constexpr std::int64_t kMicrosPerDay = 24 * kMicrosPerHour;

// Microseconds since 1970-01-01T00:00:00 of the local time the text names; nullopt when the
// text is not a timestamp. A zone suffix, if any, is ignored: rows hold local time.
std::optional<std::int64_t> parse_local_micros(std::string_view text);

// Day number (days since 1970-01-01); ascending numbers are chronological dates.
inline std::int64_t day_of(std::int64_t micros) {
  const std::int64_t d = micros / kMicrosPerDay;
  return (micros % kMicrosPerDay < 0) ? d - 1 : d;
}

inline int hour_of(std::int64_t micros) {
  return static_cast<int>((micros - day_of(micros) * kMicrosPerDay) / kMicrosPerHour);
}

// Seconds from `from` to `to`, correctly rounded.
inline double seconds_between(std::int64_t from, std::int64_t to) {
  return static_cast<double>(to - from) / static_cast<double>(kMicrosPerSecond);
}

}  // namespace korvel::patterns
