#include <algorithm>
#include <map>

#include "patterns/deep_dive_detectors.h"
#include "patterns/local_time.h"

namespace korvel::patterns {

Outcome detect_meeting_overload(const MeetingInput& input) {
  if (!input.teams.available && !input.zoom.available) {
    return Outcome::skip("  No Teams or Zoom data — skipping.");
  }
  std::vector<std::int64_t> meetings(input.teams.rows);
  meetings.insert(meetings.end(), input.zoom.rows.begin(), input.zoom.rows.end());
  if (meetings.empty()) return Outcome::skip("  No meeting_enter events recorded.");
  std::stable_sort(meetings.begin(), meetings.end());

  std::map<std::int64_t, std::int64_t> per_day;
  for (std::int64_t m : meetings) ++per_day[day_of(m)];
  const auto days = static_cast<std::int64_t>(per_day.size());
  const auto total = static_cast<std::int64_t>(meetings.size());
  const double average = round1(static_cast<double>(total) / static_cast<double>(days));
  std::int64_t peak = 0;
  for (const auto& [day, count] : per_day) peak = std::max(peak, count);

  if (days < MIN_DAYS_FOR_MEETING_PATTERN) {
    return Outcome::skip("  Only " + count_text(days) + " day(s) of meeting data — need " +
                         count_text(MIN_DAYS_FOR_MEETING_PATTERN) + "+. Skipping.");
  }

  std::int64_t back_to_back = 0;
  for (std::size_t i = 0; i + 1 < meetings.size(); ++i) {
    const double gap = seconds_between(meetings[i], meetings[i + 1]);
    if (gap > 0.0 && gap < BACK_TO_BACK_GAP_SEC) ++back_to_back;
  }
  const double rate = round1(static_cast<double>(back_to_back) / static_cast<double>(days));

  if (average < MIN_MEETINGS_PER_DAY && rate < BACK_TO_BACK_RATE) {
    return Outcome::skip("  Meeting load is moderate (avg " + real_text(average) + "/day, b2b " +
                         real_text(rate) + "/day) — not flagged.");
  }

  const double confidence = capped_confidence(0.55 + average * 0.04, 0.95);
  std::string description =
      "Heavy meeting load — average " + real_text(average) + " meetings per day across " +
      count_text(days) + " working days (peak: " + count_text(peak) + " in one day). " +
      real_text(rate) +
      " back-to-back stretches per day on average — automation candidate: focus-time blocks, "
      "async-first protocols, or meeting-prep templates.";
  vocabulary::MeetingOverload detail;
  detail.avg_meetings_per_day = average;
  detail.peak_meetings_in_a_day = peak;
  detail.days_observed = days;
  detail.back_to_back_per_day = rate;
  detail.total_meetings = total;
  detail.teams_meetings = static_cast<std::int64_t>(input.teams.rows.size());
  detail.zoom_meetings = static_cast<std::int64_t>(input.zoom.rows.size());
  Outcome out;
  out.findings.push_back(finding_of(std::move(description), confidence, detail));
  return out;
}

}  // namespace korvel::patterns
