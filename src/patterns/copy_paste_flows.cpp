#include <algorithm>
#include <map>
#include <utility>

#include "patterns/activity_detectors.h"
#include "patterns/local_time.h"

namespace korvel::patterns {
namespace {

struct Flow {
  std::int64_t day;
  int hour;
  double gap_seconds;
};

}  // namespace

Outcome detect_copy_paste_flows(const EventList& list) {
  std::vector<Event> focus;
  std::vector<Event> copies;
  for (const Event& e : list.events()) {
    if (e.kind == EventKind::focus) focus.push_back(e);
    if (e.kind == EventKind::copy) copies.push_back(e);
  }
  if (copies.empty()) return Outcome::skip("  No clipboard_copy events found — skipping.");

  const auto window = static_cast<std::int64_t>(COPY_PASTE_WINDOW) * kMicrosPerSecond;
  std::map<std::pair<std::string, std::string>, std::vector<Flow>> flows;
  bool any = false;
  for (const Event& copy : copies) {
    if (list.noise(copy.app)) continue;
    auto it = std::upper_bound(focus.begin(), focus.end(), copy.micros,
                               [](std::int64_t t, const Event& e) { return t < e.micros; });
    const Event* target = nullptr;
    for (; it != focus.end() && it->micros <= copy.micros + window; ++it) {
      if (it->app != copy.app) {
        target = &*it;
        break;
      }
    }
    // The first other application decides: a noise window in between ends the flow.
    if (!target || list.noise(target->app)) continue;
    flows[{list.name(copy.app), list.name(target->app)}].push_back(
        {day_of(copy.micros), hour_of(copy.micros), seconds_between(copy.micros, target->micros)});
    any = true;
  }
  if (!any) return Outcome::skip("  No cross-app copy-paste flows detected.");

  Outcome out;
  for (const auto& [pair, items] : flows) {
    const auto n = static_cast<std::int64_t>(items.size());
    if (n < MIN_COPY_PASTE_COUNT) continue;
    std::map<std::int64_t, std::int64_t> days;
    std::map<int, std::int64_t> hours;
    double gap_sum = 0.0;
    for (const Flow& f : items) {
      ++days[f.day];
      ++hours[f.hour];
      gap_sum += f.gap_seconds;
    }
    const auto day_count = static_cast<std::int64_t>(days.size());
    const double per_day = round1(static_cast<double>(n) / static_cast<double>(day_count));
    const int peak = mode_of(hours);
    const double avg_gap = round1(gap_sum / static_cast<double>(n));
    const double confidence = capped_confidence(0.5 + static_cast<double>(n) * 0.04, 0.95);
    std::string description = "Data copied from " + pair.first + " to " + pair.second + " about " +
                              real_text(per_day) + "x/day on average, peak activity " +
                              hour_label(peak) +
                              " — possible manual data transfer that could be automated.";
    vocabulary::CopyPasteFlow detail;
    detail.from_app = pair.first;
    detail.to_app = pair.second;
    detail.occurrences = n;
    detail.days_active = day_count;
    detail.avg_times_per_day = per_day;
    detail.peak_hour = peak;
    detail.peak_hour_label = hour_label(peak);
    detail.avg_gap_seconds = avg_gap;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No repeated copy-paste flows found (threshold: " +
                         count_text(MIN_COPY_PASTE_COUNT) + "+ occurrences).");
  }
  return out;
}

}  // namespace korvel::patterns
