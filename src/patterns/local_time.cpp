#include "patterns/local_time.h"

#include "core/timestamp.h"

namespace korvel::patterns {

std::optional<std::int64_t> parse_local_micros(std::string_view text) {
  const auto parsed = core::parse_timestamp(text);
  if (!parsed) return std::nullopt;
  const core::CivilTime& t = parsed->time;
  const std::int64_t days = core::days_from_civil(t.year, t.month, t.day);
  const std::int64_t seconds = (static_cast<std::int64_t>(t.hour) * 60 + t.minute) * 60 + t.second;
  return days * kMicrosPerDay + seconds * kMicrosPerSecond + t.microsecond;
}

}  // namespace korvel::patterns
