#include <array>
#include <map>
#include <set>

#include "patterns/activity_detectors.h"
#include "patterns/local_time.h"

namespace korvel::patterns {
namespace {

using Sequence = std::array<std::uint32_t, SEQUENCE_LENGTH>;

}  // namespace

Outcome detect_daily_sequences(const EventList& list) {
  if (!has_focus_events(list)) return Outcome::skip("  No app_focus events found — skipping.");
  const std::vector<Event> seq = focus_sequence(list);

  std::map<Sequence, std::int64_t> day_counts;
  std::vector<Sequence> first_seen;  // order of first appearance
  std::size_t start = 0;
  while (start < seq.size()) {
    const std::int64_t day = day_of(seq[start].micros);
    std::vector<std::uint32_t> collapsed;
    std::size_t end = start;
    for (; end < seq.size() && day_of(seq[end].micros) == day; ++end) {
      if (collapsed.empty() || collapsed.back() != seq[end].app) collapsed.push_back(seq[end].app);
    }
    start = end;
    std::set<Sequence> today;
    for (std::size_t i = 0; i + SEQUENCE_LENGTH <= collapsed.size(); ++i) {
      const Sequence s{collapsed[i], collapsed[i + 1], collapsed[i + 2]};
      if (!today.insert(s).second) continue;
      if (day_counts[s]++ == 0) first_seen.push_back(s);
    }
  }

  std::vector<Sequence> kept;
  for (const Sequence& s : first_seen) {
    if (day_counts[s] >= MIN_SEQUENCE_DAYS) kept.push_back(s);
  }
  if (kept.empty()) {
    return Outcome::skip("  No sequences found appearing on " + count_text(MIN_SEQUENCE_DAYS) +
                         "+ days.");
  }

  Outcome out;
  for (const Sequence& s : kept) {
    if (s[0] == s[2]) continue;  // back and forth, not a routine
    const std::int64_t days = day_counts[s];
    const std::string text = list.name(s[0]) + " → " + list.name(s[1]) + " → " + list.name(s[2]);
    const double confidence = capped_confidence(0.45 + static_cast<double>(days) * 0.1, 0.95);
    std::string description =
        "Daily app sequence detected: " + text + ". This sequence appeared on " + count_text(days) +
        " day(s) — may indicate a repeatable routine that could be automated.";
    vocabulary::DailySequence detail;
    detail.sequence = {list.name(s[0]), list.name(s[1]), list.name(s[2])};
    detail.days_observed = days;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  return out;
}

}  // namespace korvel::patterns
