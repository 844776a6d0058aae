#include "store/active_time.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/timestamp.h"
#include "store/activity.h"
#include "store/chunked_scan.h"

namespace korvel::store {
namespace {

// Process names of the lock screen, lower-cased and without ".exe".
bool is_lock_screen(std::string raw) {
  std::transform(raw.begin(), raw.end(), raw.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (raw.ends_with(".exe")) raw.resize(raw.size() - 4);
  return raw == "lockapp" || raw == "logonui";
}

}  // namespace

ActiveTime::ActiveTime(std::vector<PresenceSign> signs) {
  std::stable_sort(signs.begin(), signs.end(), [](const PresenceSign& a, const PresenceSign& b) {
    return a.seconds < b.seconds;
  });
  bool locked = false;
  const PresenceSign* last = nullptr;  // the latest sign while unlocked
  for (const PresenceSign& s : signs) {
    if (s.focus) locked = s.lock;
    if (last && s.seconds - last->seconds <= ACTIVE_GAP_SECONDS && s.seconds > last->seconds) {
      if (!spans_.empty() && spans_.back().end >= last->seconds)
        spans_.back().end = s.seconds;
      else
        spans_.push_back({last->seconds, s.seconds});
    }
    last = locked ? nullptr : &s;
  }
  double sum = 0.0;
  for (const ActiveSpan& s : spans_) before_.push_back(sum += s.end - s.start);
}

double ActiveTime::present_until(double t) const {
  const auto it = std::upper_bound(spans_.begin(), spans_.end(), t,
                                   [](double v, const ActiveSpan& s) { return v < s.start; });
  if (it == spans_.begin()) return 0.0;
  const size_t i = static_cast<size_t>(it - spans_.begin()) - 1;
  const double earlier = i > 0 ? before_[i - 1] : 0.0;
  return earlier + std::min(t, spans_[i].end) - spans_[i].start;
}

double ActiveTime::seconds_between(double from, double to) const {
  return to > from ? present_until(to) - present_until(from) : 0.0;
}

ActiveTime read_active_time(Connection& conn) {
  std::vector<PresenceSign> signs;
  for (const std::string& table : capture_tables()) {
    if (!table_exists(conn, table)) continue;
    const bool base = table == "events";
    ChunkedScan scan;
    scan.table = table;
    scan.columns = base ? "timestamp, event_type, app_name" : "timestamp";
    if (base)
      scan.condition =
          "event_type IN ('app_focus', 'mouse_click', 'keyboard_burst', 'clipboard_copy')";
    scan_in_chunks(conn, scan, [&](const Statement& s) {
      const auto t = core::timestamp_seconds(s.column_text(1));
      if (!t) return;
      const bool focus = base && s.column_text(2) == "app_focus";
      signs.push_back({*t, focus && is_lock_screen(s.column_text(3)), focus});
    });
  }
  return ActiveTime(std::move(signs));
}

}  // namespace korvel::store
