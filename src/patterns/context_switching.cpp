#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "patterns/activity_detectors.h"
#include "patterns/local_time.h"

namespace korvel::patterns {
namespace {

struct PairRecord {
  std::vector<std::int64_t> daily_switches;  // one entry per recorded day
  std::map<int, std::int64_t> hours;
};

using AppPair = std::pair<std::uint32_t, std::uint32_t>;

// One day's applications in time order, with the hour of each.
void scan_day(const EventList& list, const std::vector<Event>& day,
              std::map<std::pair<std::string, std::string>, PairRecord>& records) {
  std::map<AppPair, std::int64_t> counts;
  std::map<AppPair, std::vector<int>> pair_hours;
  std::vector<AppPair> order;  // distinct ordered pairs by first appearance
  for (std::size_t i = 0; i + 1 < day.size(); ++i) {
    const AppPair p{day[i].app, day[i + 1].app};
    if (counts[p]++ == 0) order.push_back(p);
    pair_hours[p].push_back(hour_of(day[i].micros));
  }
  std::set<AppPair> handled;
  for (const AppPair& p : order) {
    if (p.first == p.second) continue;
    const AppPair unordered = std::minmax(p.first, p.second);
    if (!handled.insert(unordered).second) continue;
    const AppPair reverse{p.second, p.first};
    const std::int64_t switches = counts[p] + (counts.contains(reverse) ? counts[reverse] : 0);
    if (switches < MIN_SWITCHES) continue;
    std::string a = list.name(p.first);
    std::string b = list.name(p.second);
    if (b < a) std::swap(a, b);
    PairRecord& rec = records[{a, b}];
    rec.daily_switches.push_back(switches);
    for (const AppPair& q : {p, reverse}) {
      if (auto it = pair_hours.find(q); it != pair_hours.end()) {
        for (int h : it->second) ++rec.hours[h];
      }
    }
  }
}

}  // namespace

Outcome detect_context_switching(const EventList& list) {
  if (!has_focus_events(list)) return Outcome::skip("  No app_focus events found — skipping.");
  const std::vector<Event> seq = focus_sequence(list);

  std::map<std::pair<std::string, std::string>, PairRecord> records;
  std::size_t start = 0;
  while (start < seq.size()) {
    std::size_t end = start;
    const std::int64_t day = day_of(seq[start].micros);
    while (end < seq.size() && day_of(seq[end].micros) == day) ++end;
    scan_day(list, std::vector<Event>(seq.begin() + start, seq.begin() + end), records);
    start = end;
  }
  if (records.empty()) {
    return Outcome::skip("  No app pairs with " + count_text(MIN_SWITCHES) +
                         "+ switches per day found.");
  }

  Outcome out;
  for (const auto& [pair, rec] : records) {
    const auto days = static_cast<std::int64_t>(rec.daily_switches.size());
    std::int64_t total = 0;
    for (std::int64_t s : rec.daily_switches) total += s;
    const double average = round1(static_cast<double>(total) / static_cast<double>(days));
    const std::int64_t maximum =
        *std::max_element(rec.daily_switches.begin(), rec.daily_switches.end());
    const int peak = mode_of(rec.hours);
    const double confidence =
        capped_confidence(0.4 + static_cast<double>(days) * 0.1 + average * 0.01, 0.95);
    std::string description =
        "High-frequency switching between " + pair.first + " and " + pair.second + ": average " +
        real_text(average) + " switches/day over " + count_text(days) + " day(s), peaking around " +
        hour_label(peak) + ". These apps may need better integration.";
    vocabulary::ContextSwitching detail;
    detail.app_a = pair.first;
    detail.app_b = pair.second;
    detail.days_observed = days;
    detail.avg_switches_per_day = average;
    detail.max_switches_in_a_day = maximum;
    detail.peak_hour = peak;
    detail.peak_hour_label = hour_label(peak);
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  return out;
}

}  // namespace korvel::patterns
