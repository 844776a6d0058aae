// Per key, the days on which a keyed row occurred at least a minimum number of times, with
// the mean and largest of those days' counts. Shared by the loop detectors; pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "patterns/deep_dive_detectors.h"

namespace korvel::patterns {

struct BusyDays {
  std::int64_t days = 0;
  std::int64_t total = 0;  // rows on those days
  std::int64_t peak = 0;
  double mean() const { return static_cast<double>(total) / static_cast<double>(days); }
};

// Keys in ascending order; rows whose key is NULL are left out; days below `min_daily`
// neither count as days nor enter the mean.
std::map<std::string, BusyDays> busy_days(const std::vector<KeyedDay>& rows,
                                          std::int64_t min_daily);

}  // namespace korvel::patterns
