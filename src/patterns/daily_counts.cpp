#include "patterns/daily_counts.h"

#include <algorithm>
#include <utility>

namespace korvel::patterns {

std::map<std::string, BusyDays> busy_days(const std::vector<KeyedDay>& rows,
                                          std::int64_t min_daily) {
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> per_day;
  for (const KeyedDay& row : rows) {
    if (row.key) ++per_day[{*row.key, row.day}];
  }
  std::map<std::string, BusyDays> out;
  for (const auto& [key, count] : per_day) {
    if (count < min_daily) continue;
    BusyDays& b = out[key.first];
    ++b.days;
    b.total += count;
    b.peak = std::max(b.peak, count);
  }
  return out;
}

}  // namespace korvel::patterns
