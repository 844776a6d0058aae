#include <algorithm>
#include <map>

#include "patterns/activity_detectors.h"
#include "patterns/local_time.h"

namespace korvel::patterns {

Outcome detect_short_frequent_tasks(const EventList& list) {
  if (!has_focus_events(list)) return Outcome::skip("  No app_focus events found — skipping.");
  const std::vector<Event> seq = focus_sequence(list);
  if (seq.size() < 2) return Outcome::skip("  Not enough events to calculate session durations.");

  // application -> date -> short sessions that day
  std::map<std::string, std::map<std::int64_t, std::int64_t>> short_sessions;
  bool any_short = false;
  for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
    if (seconds_between(seq[i].micros, seq[i + 1].micros) > MAX_SESSION_SECONDS) continue;
    ++short_sessions[list.name(seq[i].app)][day_of(seq[i].micros)];
    any_short = true;
  }
  if (!any_short) return Outcome::skip("  No short sessions found.");

  Outcome out;
  for (const auto& [app, by_day] : short_sessions) {
    std::int64_t days = 0;
    std::int64_t total = 0;
    std::int64_t maximum = 0;
    for (const auto& [day, count] : by_day) {
      if (count < MIN_DAILY_SESSIONS) continue;
      ++days;
      total += count;
      maximum = std::max(maximum, count);
    }
    if (days == 0) continue;
    const double average = round1(static_cast<double>(total) / static_cast<double>(days));
    const double confidence =
        capped_confidence(0.45 + static_cast<double>(days) * 0.1 + average * 0.01, 0.95);
    std::string description = app + " opened and closed in under 2 minutes an average of " +
                              real_text(average) + " times/day over " + count_text(days) +
                              " day(s) — suggests a repetitive short task that could be automated.";
    vocabulary::ShortFrequentTask detail;
    detail.app_name = app;
    detail.days_observed = days;
    detail.avg_short_sessions_per_day = average;
    detail.max_short_sessions_in_a_day = maximum;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No apps with " + count_text(MIN_DAILY_SESSIONS) +
                         "+ short sessions per day found.");
  }
  return out;
}

}  // namespace korvel::patterns
