#include <algorithm>
#include <map>
#include <tuple>

#include "patterns/activity_detectors.h"
#include "patterns/local_time.h"

namespace korvel::patterns {
namespace {

struct DaySlot {
  double total = 0.0;
  std::int64_t segments = 0;
};

}  // namespace

Outcome detect_time_of_day_habits(const EventList& list) {
  if (!has_focus_events(list)) return Outcome::skip("  No app_focus events found — skipping.");
  const std::vector<Event> seq = focus_sequence(list);
  if (seq.empty()) return Outcome::skip("  No non-noise app_focus events found — skipping.");

  // (application, hour) -> date -> that day's segments in the hour; segments run across
  // day boundaries and belong to the day and hour they start in.
  std::map<std::pair<std::string, int>, std::map<std::int64_t, DaySlot>> slots;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const double duration =
        i + 1 < seq.size()
            ? std::min(seconds_between(seq[i].micros, seq[i + 1].micros), HABIT_SEGMENT_CAP)
            : 0.0;
    DaySlot& slot = slots[{list.name(seq[i].app), hour_of(seq[i].micros)}][day_of(seq[i].micros)];
    slot.total += duration;
    ++slot.segments;
  }

  Outcome out;
  for (const auto& [key, by_day] : slots) {
    const auto days = static_cast<std::int64_t>(by_day.size());
    if (days < MIN_HABIT_DAYS) continue;
    double totals = 0.0;
    double sessions = 0.0;
    for (const auto& [day, slot] : by_day) {
      totals += slot.total;
      sessions += slot.total / static_cast<double>(slot.segments);
    }
    const double avg_total = round1(totals / static_cast<double>(days) / 60.0);
    const double avg_session = round1(sessions / static_cast<double>(days) / 60.0);
    const auto& [app, hour] = key;
    const double confidence = capped_confidence(0.4 + static_cast<double>(days) * 0.1, 0.95);
    std::string description =
        app + " is consistently used between " + hour_label(hour) + " on " + count_text(days) +
        " day(s) — average " + real_text(avg_total) +
        " min/day in this window (typical session: " + real_text(avg_session) +
        " min). May indicate a scheduled manual task.";
    vocabulary::TimeOfDayHabit detail;
    detail.app_name = app;
    detail.hour = hour;
    detail.hour_label = hour_label(hour);
    detail.days_observed = days;
    detail.avg_total_min = avg_total;
    detail.avg_session_min = avg_session;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No time-of-day habits found across " + count_text(MIN_HABIT_DAYS) +
                         "+ days.");
  }
  return out;
}

}  // namespace korvel::patterns
