// Number and date texts the report and the generator's console show. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace korvel::dashboard {

// 12480 -> "12,480"; -1234 -> "-1,234".
std::string group_thousands(std::int64_t value);

// English three-letter month name, month 1..12.
std::string_view month_abbreviation(int month);

// "05 Mar 2026, 14:07": the generated-by stamp of the page's data blocks.
std::string generated_stamp(const core::CivilTime& local);

// A strict "YYYY-MM-DD" calendar date; nullopt otherwise.
std::optional<core::CivilTime> parse_date(std::string_view text);

// "5 Mar 2026" (day without leading zero); nullopt when the text is not a date.
std::optional<std::string> human_date(std::string_view yyyy_mm_dd);

// "5 Mar 2026 – 7 Mar 2026", or "—" when either date is missing or not a date.
std::string date_range(const std::optional<std::string>& first,
                       const std::optional<std::string>& last);

}  // namespace korvel::dashboard
