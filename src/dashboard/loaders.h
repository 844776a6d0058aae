// Loaders of the report's data: each reads one aspect of the activity database (or of the
// settings) and returns the records the page shows. Called on the generator's one thread,
// all sharing the read-only connection it opened.
#pragma once

#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "dashboard/records.h"
#include "store/activity.h"
#include "store/db.h"

namespace korvel::dashboard {

inline constexpr int kDefaultAppCount = 13;
inline constexpr double kMinPatternConfidence = 0.55;
inline constexpr int kDefaultPatternLimit = 20;
inline constexpr int kDefaultRecommendationLimit = 15;

ClientContext load_client_context(const config::Settings& settings);
ClientContext load_client_context();

// What the report takes from `events`, read in one pass: the row count, the distinct
// application names that are not noise, the span of timestamps and the focus dwell.
struct EventsPass {
  std::int64_t total_events = 0;
  std::int64_t unique_apps = 0;
  store::DateSpan span;
  store::FocusDwell dwell;
};
// Throws store::DbError when events is missing.
EventsPass read_events(store::Connection& conn);

// Throws store::DbError when events, patterns or recommendations is missing, and
// std::runtime_error when the first or last event timestamp does not begin with a date.
Stats load_stats(store::Connection& conn);
Stats load_stats(store::Connection& conn, const EventsPass& events);

std::vector<AppUsage> load_app_usage(store::Connection& conn, int app_count = kDefaultAppCount);
// The usage chart from dwell already read: most minutes first, one decimal.
std::vector<AppUsage> app_usage(const store::FocusDwell& dwell, int app_count = kDefaultAppCount);

std::vector<PatternEntry> load_patterns(store::Connection& conn,
                                        double min_confidence = kMinPatternConfidence,
                                        int limit = kDefaultPatternLimit);

// The facts shown under a pattern: those `detail` (JSON object text) carries, then the
// confidence as a whole percentage.
std::vector<Fact> pattern_facts(std::string_view detail, double confidence);

std::vector<Recommendation> load_recommendations(store::Connection& conn,
                                                 int limit = kDefaultRecommendationLimit);

// Empty when the table is missing or cannot be read.
std::vector<DiscoveryEntry> load_discovery_notes(store::Connection& conn);

}  // namespace korvel::dashboard
