// Text forms of time used in the database, run records, caches and logs. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace korvel::core {

// "YYYY-MM-DDTHH:MM:SS.ffffff"; the fraction and its point are left out when zero.
std::string format_timestamp(const CivilTime& t);
// format_timestamp + "+00:00" (for UTC times).
std::string format_utc_timestamp(const CivilTime& utc);
// Whole-second UTC with a literal Z: "YYYY-MM-DDTHH:MM:SSZ".
std::string format_utc_z(const CivilTime& utc);
// "YYYY-MM-DD HH:MM:SS".
std::string format_date_time(const CivilTime& t);
// "YYYY-MM-DD".
std::string format_date(const CivilTime& t);

// Now, read from the clock, in the forms above.
std::string local_timestamp(const Clock& clock);
std::string utc_timestamp(const Clock& clock);
std::string utc_z_timestamp(const Clock& clock);

struct ParsedTimestamp {
  CivilTime time;
  std::optional<int> utc_offset_seconds;  // set when the text carried Z or +HH:MM
};

// Accepts "YYYY-MM-DD", optionally followed by "T" or " " and HH[:MM[:SS[.f...]]], and an
// optional "Z" or "+HH:MM[:SS]" / "-HH:MM[:SS]". Fractions longer than 6 digits are cut.
std::optional<ParsedTimestamp> parse_timestamp(std::string_view text);

// Parses a timestamp and returns its naive seconds (zone ignored); nullopt when invalid.
std::optional<double> timestamp_seconds(std::string_view text);

// The instant a parsed timestamp names, using the clock's zone when it carried none.
double epoch_of(const ParsedTimestamp& parsed, const Clock& clock);

}  // namespace korvel::core
