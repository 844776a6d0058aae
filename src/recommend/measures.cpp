#include "recommend/measures.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "config/app_names.h"
#include "core/json_text.h"
#include "core/timestamp.h"
#include "recommend/display_names.h"
#include "store/db.h"

namespace korvel::recommend {
namespace {

constexpr double kDaySeconds = 86400.0;
// How far a sequence's stretch of work reaches before and after its run.
constexpr double STRETCH_REACH_SECONDS = 1800.0;

std::int64_t day_of(double seconds) {
  return static_cast<std::int64_t>(std::floor(seconds / kDaySeconds));
}
int hour_of(double seconds) {
  return static_cast<int>((seconds - static_cast<double>(day_of(seconds)) * kDaySeconds) / 3600);
}

struct StayRec {
  std::string app;
  double start, end;
  double active;  // seconds of it with the person there
};

// Focus changes to stays: a change to another application ends one; a title change inside
// the same application does not, nor a noise window (the lock screen, the shell) between two
// focus changes to the same application.
std::vector<StayRec> stays_of(const std::vector<TimedEvent>& events,
                              const store::ActiveTime& active) {
  std::vector<StayRec> out;
  bool open = false, after_noise = false;
  for (const TimedEvent& e : events) {
    if (e.copy) continue;
    if (open && !e.noise && out.back().app == e.app) continue;
    if (!open && after_noise && !e.noise && out.back().app == e.app) {
      open = true;
      continue;
    }
    if (open) out.back().end = e.seconds;
    after_noise = open ? e.noise : after_noise && e.noise;
    open = !e.noise;
    if (open) out.push_back({e.app, e.seconds, e.seconds, 0.0});
  }
  if (open) out.pop_back();  // the last stay has no end
  for (StayRec& s : out) s.active = active.seconds_between(s.start, s.end);
  return out;
}

// When the page a stay of a browser began on was left: another title or application.
double page_end(const std::vector<TimedEvent>& events, const StayRec& stay) {
  auto it = std::lower_bound(events.begin(), events.end(), stay.start,
                             [](const TimedEvent& e, double v) { return e.seconds < v; });
  const std::string* page = nullptr;
  for (; it != events.end() && it->seconds < stay.end; ++it) {
    if (it->copy || it->noise) continue;
    if (!page) {
      page = &it->title;
    } else if (it->app != stay.app || it->title != *page) {
      return it->seconds;
    }
  }
  return stay.end;
}

// One page in front: a focus change to the next focus change or noise window. Titles stay
// on this PC; they only tell a routine's own pages from others in the same application.
struct PageRec {
  const std::string* app;
  const std::string* title;
  double start, end;
};

std::vector<PageRec> pages_of(const std::vector<TimedEvent>& events) {
  std::vector<PageRec> out;
  for (const TimedEvent& e : events) {
    if (e.copy) continue;
    if (!out.empty() && out.back().end < 0) out.back().end = e.seconds;
    if (!e.noise) out.push_back({&e.app, &e.title, e.seconds, -1.0});
  }
  if (!out.empty() && out.back().end < 0) out.pop_back();
  return out;
}

using PageKey = std::pair<std::string_view, std::string_view>;
PageKey key_of(const PageRec& p) { return {*p.app, *p.title}; }

// The pages a run itself shows: the page its first application was left from, every page of
// its middle step and the page its last application came up on.
std::set<PageKey> run_pages(const std::vector<PageRec>& pages, double left_first,
                            double left_middle) {
  std::set<PageKey> own;
  auto it = std::lower_bound(pages.begin(), pages.end(), left_first,
                             [](const PageRec& p, double v) { return p.start < v; });
  if (it != pages.begin()) own.insert(key_of(*std::prev(it)));
  for (; it != pages.end() && it->start <= left_middle; ++it) own.insert(key_of(*it));
  return own;
}

// Active seconds of the own pages in [from, to).
double own_seconds(const std::vector<PageRec>& pages, const std::set<PageKey>& own, double from,
                   double to, const store::ActiveTime& active) {
  auto it = std::lower_bound(pages.begin(), pages.end(), from,
                             [](const PageRec& p, double v) { return p.start < v; });
  double sum = 0.0;
  for (; it != pages.end() && it->start < to; ++it)
    if (own.contains(key_of(*it))) sum += active.seconds_between(it->start, std::min(it->end, to));
  return sum;
}

// The known web application of the browser page in front at `t`; empty when none.
std::string_view product_at(const std::vector<TimedEvent>& events, double t,
                            const std::string& app) {
  auto it = std::upper_bound(events.begin(), events.end(), t,
                             [](double v, const TimedEvent& e) { return v < e.seconds; });
  while (it != events.begin()) {
    --it;
    if (it->copy) continue;
    if (it->noise || it->app != app || !is_browser(app)) return {};
    return it->product.empty() ? web_product_of(it->title) : it->product;
  }
  return {};
}

// A run's stretch of work reaches over the nearby stays of its applications but counts only
// the run's own pages, so browsing or other workbooks around it are not its minutes.
void measure_sequences(const std::vector<StayRec>& stays, const std::vector<PageRec>& pages,
                       const store::ActiveTime& active, Measures& m) {
  // Consecutive stays of one application (split by a pause) count as one step.
  std::vector<StayRec> steps;
  for (const StayRec& s : stays) {
    if (!steps.empty() && steps.back().app == s.app &&
        day_of(steps.back().start) == day_of(s.start))
      steps.back().end = s.end;
    else
      steps.push_back(s);
  }
  for (size_t i = 0; i + 2 < steps.size(); ++i) {
    const std::int64_t day = day_of(steps[i].start);
    if (day_of(steps[i + 2].start) != day) continue;
    if (steps[i].app == steps[i + 2].app) continue;  // back and forth, as the detector skips
    const std::array<std::string, 3> key{steps[i].app, steps[i + 1].app, steps[i + 2].app};
    auto in_key = [&](const std::string& app) {
      return app == key[0] || app == key[1] || app == key[2];
    };
    size_t lo = i, hi = i + 2;
    while (lo > 0 && in_key(steps[lo - 1].app) && day_of(steps[lo - 1].start) == day &&
           steps[i].start - steps[lo - 1].start <= STRETCH_REACH_SECONDS)
      --lo;
    while (hi + 1 < steps.size() && in_key(steps[hi + 1].app) &&
           day_of(steps[hi + 1].start) == day &&
           steps[hi + 1].end - steps[i + 2].end <= STRETCH_REACH_SECONDS)
      ++hi;
    const int hour = hour_of(steps[i].start);
    SequenceRuns& runs = m.sequences[key];
    runs.hour_days[hour].insert(day);
    const std::set<PageKey> own = run_pages(pages, steps[i + 1].start, steps[i + 2].start);
    runs.stretch_by_hour[hour].add(std::min(
        MAX_OCCURRENCE_SECONDS, own_seconds(pages, own, steps[lo].start, steps[hi].end, active)));
    ++runs.runs;
  }
}

}  // namespace

double present_seconds(const Measures& m, const std::string& app, int from, int to) {
  const auto it = m.active_by_minute.find(app);
  if (it == m.active_by_minute.end()) return 0.0;
  double sum = 0.0;
  for (int i = std::max(0, from); i < std::min(to, MINUTES_PER_DAY); ++i)
    sum += it->second[static_cast<size_t>(i)];
  return sum;
}

void measure_events(const std::vector<TimedEvent>& events, const store::ActiveTime& active,
                    Measures& m) {
  const std::vector<StayRec> stays = stays_of(events, active);
  std::set<std::int64_t> days;
  for (const StayRec& s : stays) {
    days.insert(day_of(s.start));
    // A window in front with nobody there is no visit.
    const double d = s.active;
    if (d > 0.0 && d <= SHORT_STAY_SECONDS) {
      m.short_stay[s.app].add(d);
      ++m.short_stays[s.app];
    }
  }
  m.days = static_cast<std::int64_t>(days.size());
  for (const StayRec& s : stays) {
    if (s.active <= 0.0) continue;
    auto& minutes = m.active_by_minute[s.app];
    minutes.resize(MINUTES_PER_DAY, 0.0);
    for (double from = s.start; from < s.end;) {
      const double to = std::min(s.end, (std::floor(from / 60.0) + 1.0) * 60.0);
      const double in_day = from - static_cast<double>(day_of(from)) * kDaySeconds;
      minutes[static_cast<size_t>(in_day / 60.0)] += active.seconds_between(from, to);
      from = to;
    }
  }
  for (size_t i = 0; i < stays.size(); ++i) {
    ++m.stays[stays[i].app];
    if (i == 0 || stays[i - 1].app == stays[i].app || stays[i - 1].end != stays[i].start ||
        day_of(stays[i - 1].start) != day_of(stays[i].start))
      continue;
    ++m.switches[std::minmax(stays[i - 1].app, stays[i].app)];
    ++m.switches_total;
  }
  // A copy goes to the first other application focused within the window; the occurrence
  // lasts until the work there is left: the application, or in a browser the page.
  for (const TimedEvent& e : events) {
    if (!e.copy) continue;
    auto it = std::upper_bound(stays.begin(), stays.end(), e.seconds,
                               [](double v, const StayRec& s) { return v < s.start; });
    for (; it != stays.end() && it->start <= e.seconds + TRANSFER_WINDOW_SECONDS; ++it) {
      if (it->app == e.app) continue;
      const double end = is_browser(it->app) ? page_end(events, *it) : it->end;
      const double span = std::min(MAX_OCCURRENCE_SECONDS, active.seconds_between(e.seconds, end));
      const std::string_view made_in = product_at(events, e.seconds, e.app);
      const std::string_view went_to = product_at(events, it->start, it->app);
      const std::string from = made_in.empty() ? e.app : std::string(made_in);
      const std::string to = went_to.empty() ? it->app : std::string(went_to);
      m.transfer[{from, to}].add(span);
      m.transfers.push_back({from, to, e.seconds, it->start, span});
      break;
    }
  }
  measure_sequences(stays, pages_of(events), active, m);
}

namespace {

struct Visit {
  double start, end;
  std::string object;
  double present;  // seconds of it with the person there
};

// Rows as visits: a row's span counts only with the person there, and rows of one object
// apart only by an absence longer than the presence gap (the lock screen in between, say)
// are one visit.
std::vector<Visit> visits_of(const std::vector<TimedRow>& rows, const store::ActiveTime& active) {
  std::vector<Visit> out;
  std::map<std::string, size_t> last_of;
  for (const TimedRow& r : rows) {
    const Visit v{r.seconds - std::max(0.0, r.dwell), r.seconds, r.object,
                  active.seconds_between(r.seconds - std::max(0.0, r.dwell), r.seconds)};
    const auto it = last_of.find(r.object);
    if (it != last_of.end()) {
      Visit& prev = out[it->second];
      if (v.start - prev.end > store::ACTIVE_GAP_SECONDS &&
          active.seconds_between(prev.end, v.start) == 0.0) {
        prev.end = v.end;
        prev.present += v.present;
        continue;
      }
    }
    last_of[r.object] = out.size();
    out.push_back(v);
  }
  return out;
}

// The application whose objects the rows are.
std::string app_of(RowKind kind) {
  switch (kind) {
    case RowKind::kTcode:
      return display_name("saplogon");
    case RowKind::kSlide:
      return display_name("POWERPNT.EXE");
    case RowKind::kSheet:
      return display_name("EXCEL.EXE");
    case RowKind::kDocument:
      return display_name("WINWORD.EXE");
  }
  return "";
}

// The object whose visit holds `t` (a second either side for the rows' rounding); empty when
// none. Visits sorted by start.
std::string object_at(const std::vector<Visit>& visits, double t) {
  auto it = std::upper_bound(visits.begin(), visits.end(), t + 1.0,
                             [](double v, const Visit& x) { return v < x.start; });
  // Visits hardly overlap: the few that start last before `t` are the only ones to hold it.
  for (int looked = 0; it != visits.begin() && looked < 4; ++looked) {
    --it;
    if (it->end + 1.0 >= t) return it->object;
  }
  return "";
}

}  // namespace

void measure_rows(RowKind kind, const std::vector<TimedRow>& rows, const store::ActiveTime& active,
                  Measures& m) {
  std::vector<Visit> visits = visits_of(rows, active);
  for (const Visit& r : visits) {
    const double dwell = std::min(r.present, MAX_OCCURRENCE_SECONDS);
    const double start = r.start;
    switch (kind) {
      case RowKind::kTcode:
        m.tcode[r.object].add(dwell);
        break;
      case RowKind::kSlide:
        m.slide_visit[r.object].add(dwell);
        break;
      case RowKind::kSheet:
        m.sheet_visit[r.object].add(dwell);
        break;
      case RowKind::kDocument:
        m.document_open[r.object].add(dwell);
        break;
    }
    Whereabouts& w = m.objects[r.object];
    w.hour_days[hour_of(start)].insert(day_of(start));
    ++w.hour_rows[hour_of(start)];
    ++w.rows;
    w.days.insert(day_of(start));
  }
  // A copy made while an object was in front, or arriving when it came to the front, is that
  // object's work.
  std::stable_sort(visits.begin(), visits.end(),
                   [](const Visit& a, const Visit& b) { return a.start < b.start; });
  const std::string app = app_of(kind);
  for (const Transfer& t : m.transfers) {
    const bool made = t.from == app;
    if (!made && t.to != app) continue;
    const std::string object = object_at(visits, made ? t.copied : t.arrived + 1.0);
    if (object.empty()) continue;
    ObjectCopies& c = m.transfer_objects[{t.from, t.to}][object];
    c.made = made;
    c.span.add(t.span);
    c.days.insert(day_of(t.copied));
  }
}

void measure_meetings(const std::vector<MeetingRow>& rows, Measures& m) {
  std::optional<double> last;  // the last sign of the meeting going on or just left
  for (const MeetingRow& r : rows) {
    const bool rejoined = r.enter && last && day_of(*last) == day_of(r.seconds) &&
                          r.seconds - *last <= MEETING_RETURN_SECONDS;
    if (r.enter && !rejoined) ++m.meetings_by_day[day_of(r.seconds)];
    last = r.seconds;
  }
}

namespace {

// A browser page with an accounting deep-dive row written while it was in front belongs to
// the web application the row names, when that is a known one. Events in time order.
void mark_web_products(store::Connection& conn, std::vector<TimedEvent>& events) {
  std::vector<std::pair<double, std::string_view>> rows;
  auto s = conn.prepare("SELECT timestamp, app FROM accounting_events WHERE app IS NOT NULL");
  while (s.step()) {
    const auto t = core::timestamp_seconds(s.column_text(0));
    const std::string_view product = web_product_named(s.column_text(1));
    if (t && !product.empty()) rows.emplace_back(*t, product);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < events.size(); ++i) {
    TimedEvent& e = events[i];
    if (e.copy || e.noise || !is_browser(e.app)) continue;
    size_t next = i + 1;
    while (next < events.size() && events[next].copy) ++next;
    const double end = next < events.size() ? events[next].seconds : e.seconds;
    // A row on the page's first instant is the one before it leaving.
    const auto row = std::upper_bound(rows.begin(), rows.end(), e.seconds,
                                      [](double v, const auto& r) { return v < r.first; });
    if (row != rows.end() && row->first <= end) e.product = row->second;
  }
}

}  // namespace

Measures read_measures(const std::string& db_path) {
  Measures m;
  store::Connection conn(db_path);
  std::vector<TimedEvent> events;
  if (store::table_exists(conn, "events")) {
    std::map<std::string, std::pair<std::string, bool>> names;  // raw -> display, noise
    auto s = conn.prepare(
        "SELECT timestamp, event_type, app_name, window_title FROM events WHERE event_type IN "
        "('app_focus', 'clipboard_copy') ORDER BY id");
    while (s.step()) {
      const auto t = core::timestamp_seconds(s.column_text(0));
      if (!t) continue;
      const std::string raw = s.column_text(2);
      auto it = names.find(raw);
      if (it == names.end()) {
        const std::string engine = config::clean_app_name(config::engine_app_names(), raw);
        it = names
                 .emplace(raw, std::pair{display_name(raw),
                                         config::is_noise(config::engine_noise_apps(), engine)})
                 .first;
      }
      events.push_back({*t, s.column_text(1) == "clipboard_copy", it->second.first,
                        it->second.second, s.column_text(3)});
    }
    // Rows are written in time order; a clock correction may leave a few out of it.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
      return a.seconds < b.seconds;
    });
  }
  if (store::table_exists(conn, "accounting_events")) mark_web_products(conn, events);
  const store::ActiveTime active = store::read_active_time(conn);
  measure_events(events, active, m);

  struct Source {
    RowKind kind;
    const char* table;
    const char* sql;
  };
  static const Source kSources[] = {
      {RowKind::kTcode, "sap_events",
       "SELECT timestamp, tcode, detail FROM sap_events WHERE event_type = 'tcode_dwell' AND "
       "tcode IS NOT NULL"},
      {RowKind::kSlide, "powerpoint_events",
       "SELECT timestamp, presentation, detail FROM powerpoint_events WHERE event_type = "
       "'slide_dwell' AND presentation IS NOT NULL"},
      {RowKind::kSheet, "excel_events",
       "SELECT timestamp, CASE WHEN workbook_name = '' THEN '(unsaved workbook)' ELSE "
       "workbook_name END, detail FROM excel_events WHERE event_type = 'sheet_dwell' AND "
       "workbook_name IS NOT NULL"},
      {RowKind::kDocument, "word_events",
       "SELECT timestamp, document_name, detail FROM word_events WHERE event_type = 'doc_dwell' "
       "AND document_name IS NOT NULL"},
  };
  for (const Source& src : kSources) {
    if (!store::table_exists(conn, src.table)) continue;
    std::vector<TimedRow> rows;
    auto s = conn.prepare(src.sql);
    while (s.step()) {
      const auto t = core::timestamp_seconds(s.column_text(0));
      const auto d = core::parse_json(s.column_text(2));
      if (!t || !d || !d->is_object() || !d->contains("dwell_seconds") ||
          !d->at("dwell_seconds").is_number())
        continue;
      rows.push_back({*t, s.column_text(1), d->at("dwell_seconds").get<double>()});
    }
    // Rows are written in time order; a clock correction may leave a few out of it.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TimedRow& a, const TimedRow& b) { return a.seconds < b.seconds; });
    measure_rows(src.kind, rows, active, m);
  }

  std::vector<MeetingRow> meetings;
  for (const char* table : {"teams_events", "zoom_events"}) {
    if (!store::table_exists(conn, table)) continue;
    auto s = conn.prepare(std::string("SELECT timestamp, event_type FROM ") + table +
                          " WHERE event_type IN ('meeting_enter', 'meeting_exit')");
    while (s.step())
      if (const auto t = core::timestamp_seconds(s.column_text(0)))
        meetings.push_back({*t, s.column_text(1) == "meeting_enter"});
  }
  std::stable_sort(meetings.begin(), meetings.end(),
                   [](const MeetingRow& a, const MeetingRow& b) { return a.seconds < b.seconds; });
  measure_meetings(meetings, m);
  return m;
}

}  // namespace korvel::recommend
