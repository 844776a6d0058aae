// Realistic activity databases for benchmarks and demos: working days of one person's focus
// changes, debounced clicks, typing bursts and clipboard copies in `events`, and the rows the
// eight deep-dive modules write for the same day (sheets, documents, slides, meetings, SAP
// transactions with their twice-a-second screen polls, accounting modules). Deterministic
// for a given profile. Single-threaded; writes straight into the database file.
//
//   korvel::bench::ActivityProfile p = korvel::bench::profile_for_events(100000);
//   korvel::bench::ActivityCounts n = korvel::bench::generate_activity("/tmp/a.db", p);
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace korvel::bench {

struct ActivityProfile {
  int days = 10;  // working days, Monday to Friday, from the start date
  int start_year = 2024, start_month = 3, start_day = 4;  // a Monday
  std::int64_t events_per_day = 10000;  // about this many `events` rows per working day
  std::int64_t max_events = 0;          // > 0: stop at exactly this many `events` rows,
                                        // adding working days beyond `days` when needed
  bool deep_dive = true;                // also fill the deep-dive tables
  std::uint32_t seed = 42;
};

struct ActivityCounts {
  std::int64_t events = 0;
  std::map<std::string, std::int64_t> deep_dive;  // rows per deep-dive table
  std::int64_t deep_dive_total() const;
};

// Creates every table that is missing and appends the profile's rows (timestamps in the
// stored local form, ids in time order as the logger writes them).
ActivityCounts generate_activity(const std::string& db_path, const ActivityProfile& profile);

// A profile of as many working days as `events` rows need, stopping at exactly `events`.
ActivityProfile profile_for_events(std::int64_t events);

}  // namespace korvel::bench
