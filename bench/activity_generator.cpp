#include "activity_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "core/timestamp.h"
#include "store/db.h"
#include "store/schema.h"
#include "table_rows.h"

namespace korvel::bench {
namespace {

enum class Kind {
  excel,
  word,
  powerpoint,
  outlook,
  teams,
  zoom,
  sap,
  accounting,
  browser,
  other,
  noise
};

struct AppSpec {
  const char* raw;  // process name as the logger stores it
  Kind kind;
  double weight;                // share of the picks
  double min_dwell, max_dwell;  // seconds in front per visit
  std::array<const char*, 3> titles;
};

// A finance clerk's desktop: SAP-heavy, spreadsheets, mail, meetings, a browser.
const AppSpec kApps[] = {
    {"EXCEL.EXE",
     Kind::excel,
     18,
     20,
     900,
     {"Budget.xlsx - Excel", "Q3 actuals.xlsx - Excel", "Book1 - Excel"}},
    {"chrome",
     Kind::browser,
     14,
     5,
     600,
     {"Portal - Google Chrome", "Bank - Google Chrome", "Search - Google Chrome"}},
    {"OUTLOOK.EXE",
     Kind::outlook,
     10,
     10,
     400,
     {"Inbox - Outlook", "Sent Items - Outlook", "Calendar - Outlook"}},
    {"WINWORD.EXE",
     Kind::word,
     6,
     30,
     900,
     {"Weekly report.docx - Word", "Memo.docx - Word", "Letter.docx - Word"}},
    {"POWERPNT.EXE",
     Kind::powerpoint,
     3,
     60,
     900,
     {"Q3 review.pptx - PowerPoint", "Board.pptx - PowerPoint", "Q3 review.pptx - PowerPoint"}},
    {"ms-teams",
     Kind::teams,
     6,
     30,
     1800,
     {"General | Finance | Microsoft Teams", "Chat | Microsoft Teams",
      "Meeting | Microsoft Teams"}},
    {"Zoom", Kind::zoom, 2, 600, 2400, {"Zoom Meeting", "Zoom", "Zoom Meeting"}},
    {"saplogon",
     Kind::sap,
     24,
     300,
     2400,
     {"SAP Easy Access", "Create Sales Order: Initial Screen", "Enter Vendor Invoice"}},
    {"QBW32",
     Kind::accounting,
     5,
     120,
     1200,
     {"Acme Ltd - QuickBooks Desktop", "Banking - QuickBooks", "Reports - QuickBooks"}},
    {"slack", Kind::other, 4, 5, 300, {"Slack | finance", "Slack | general", "Slack | DM"}},
    {"explorer", Kind::other, 3, 3, 60, {"Downloads", "Documents", "Finance"}},
    {"SearchHost", Kind::noise, 3, 1, 8, {"Search", "Search", "Search"}},
    {"LockApp",
     Kind::noise,
     2,
     30,
     600,
     {"Windows Default Lock Screen", "Windows Default Lock Screen", "Lock"}},
};

const char* const kSheets[] = {"Data", "Summary", "Pivot", "Lookup", "Notes"};
const char* const kTcodes[] = {"VA01", "VA02", "FB60", "ME21N", "MIGO", "FBL1N", "VL01N"};
const char* const kModules[] = {"Sales", "Purchases", "Banking", "Reports", "Payroll"};
const char* const kFolders[] = {"Inbox", "Sent Items", "Archive", "Invoices"};

class DaySimulator {
 public:
  DaySimulator(store::Connection& conn, const ActivityProfile& p) : p_(p), rng_(p.seed), w_(conn) {
    double total = 0;
    for (const auto& a : kApps) total += a.weight;
    for (const auto& a : kApps)
      cumulative_.push_back((cumulative_.empty() ? 0 : cumulative_.back()) + a.weight / total);
  }

  // Simulates one working day from 08:30 to 17:30; false once the event limit is reached.
  bool day(std::int64_t day_start) {
    const std::int64_t begin = day_start + (8 * 3600 + 1800) * kSecond;
    const std::int64_t end = day_start + (17 * 3600 + 1800) * kSecond;
    // Clicks fill what focus, typing and copies leave of the day's budget.
    click_rate_ = std::max(0.01, static_cast<double>(p_.events_per_day - 1800) / 32400.0);
    std::int64_t t = begin;
    while (t < end) {
      const AppSpec& app = pick();
      std::int64_t dwell = seconds(uniform(app.min_dwell, app.max_dwell));
      if (uniform(0, 1) < 0.5)
        dwell = std::min<std::int64_t>(dwell, seconds(uniform(app.min_dwell, 120)));
      const std::int64_t stop = std::min(end, t + std::max<std::int64_t>(dwell, kSecond));
      visit(app, t, stop);
      if (!flush()) return false;
      t = stop + seconds(uniform(0.2, 1.0));
    }
    return true;
  }

  ActivityCounts counts() const {
    ActivityCounts c;
    c.events = w_.events.total();
    if (p_.deep_dive) {
      for (const TableWriter* w : w_.deep_dive()) {
        c.deep_dive[w->name()] = w->total();
      }
    }
    return c;
  }

 private:
  static std::int64_t seconds(double s) { return static_cast<std::int64_t>(s * 1e6); }
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  int index(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double exponential(double rate) { return std::exponential_distribution<double>(rate)(rng_); }

  const AppSpec& pick() {
    const double r = uniform(0, 1);
    for (std::size_t i = 0; i < cumulative_.size(); ++i) {
      if (r <= cumulative_[i]) return kApps[i];
    }
    return kApps[0];
  }

  void event(std::int64_t t, const char* type, const AppSpec& app, const char* title,
             std::string detail_text = "") {
    w_.events.add(t, {text(type), text(app.raw), text(title), text(std::move(detail_text))});
  }

  void visit(const AppSpec& app, std::int64_t start, std::int64_t stop) {
    const char* title = app.titles[static_cast<std::size_t>(index(3))];
    event(start, "app_focus", app, title);
    // Clicks (debounced at 0.3 s), typing bursts, title changes and copies while in front.
    for (std::int64_t c = start + seconds(exponential(click_rate_)); c < stop;
         c += seconds(0.3 + exponential(click_rate_))) {
      char xy[32];
      std::snprintf(xy, sizeof xy, "x=%d,y=%d", index(1920), index(1080));
      event(c, "mouse_click", app, title, xy);
    }
    if (app.kind != Kind::noise) {
      for (std::int64_t k = start + seconds(uniform(5, 40)); k < stop;
           k += seconds(uniform(15, 60))) {
        char d[32];
        std::snprintf(d, sizeof d, "duration=%ss",
                      core::format_real(std::round(uniform(1.1, 12) * 10) / 10).c_str());
        event(k, "keyboard_burst", app, title, d);
      }
      for (std::int64_t k = start + seconds(uniform(20, 200)); k < stop;
           k += seconds(uniform(60, 400))) {
        title = app.titles[static_cast<std::size_t>(index(3))];
        event(k, "app_focus", app, title);
      }
      if (uniform(0, 1) < 0.35) event(start + (stop - start) / 2, "clipboard_copy", app, title);
      // Spreadsheet to browser: a copy just before leaving, then the next visit starts.
      if (app.kind == Kind::excel && uniform(0, 1) < 0.5) {
        event(std::max(start, stop - seconds(uniform(2, 20))), "clipboard_copy", app, title);
      }
    }
    if (p_.deep_dive) deep_dive(app, start, stop);
  }

  void deep_dive(const AppSpec& app, std::int64_t start, std::int64_t stop) {
    switch (app.kind) {
      case Kind::excel: {
        const std::string book =
            std::string(app.titles[0]).substr(0, std::string(app.titles[0]).find(" - "));
        std::int64_t t = start;
        int visit = 1;
        while (t < stop) {
          const char* sheet = kSheets[index(5)];
          w_.excel.add(t, {text("sheet_enter"), text(sheet), text(book),
                           maybe(detail({{"visit_count", visit}}))});
          const std::int64_t leave = std::min(stop, t + seconds(uniform(10, 300)));
          w_.excel.add(leave, {text("sheet_dwell"), text(sheet), text(book),
                               maybe(detail({{"dwell_seconds", std::round((leave - t) / 1e5) / 10},
                                             {"visit_number", visit++}}))});
          t = leave + kSecond;
        }
        break;
      }
      case Kind::word:
        w_.word.add(start, {text("doc_open"), text(std::string(app.titles[0]).substr(0, 18)),
                            maybe(detail({{"mode", "edit"}, {"visit_count", 1}}))});
        w_.word.add(stop,
                    {text("doc_dwell"), text(std::string(app.titles[0]).substr(0, 18)),
                     maybe(detail({{"dwell_seconds", std::round((stop - start) / 1e5) / 10}}))});
        break;
      case Kind::powerpoint:
        for (std::int64_t t = start + seconds(uniform(10, 60)); t < stop;
             t += seconds(uniform(10, 90))) {
          w_.ppt.add(t, {text("slide_dwell"), text("Q3 review.pptx"), std::int64_t{1 + index(12)},
                         maybe(detail({{"dwell_seconds", 12.5}, {"visit_number", 1}}))});
        }
        break;
      case Kind::outlook:
        w_.outlook.add(start, {text("folder_enter"), text(kFolders[index(4)]),
                               maybe(detail({{"visit_number", 1}}))});
        w_.outlook.add(stop,
                       {text("folder_dwell"), text(kFolders[index(4)]),
                        maybe(detail({{"dwell_seconds", std::round((stop - start) / 1e5) / 10}}))});
        break;
      case Kind::teams:
        if (stop - start > seconds(600)) {
          w_.teams.add(start, {text("meeting_enter"), std::monostate{},
                               maybe(detail({{"meeting_number", 1}}))});
          w_.teams.add(stop, {text("meeting_exit"), std::monostate{},
                              maybe(detail({{"duration_seconds", 900.0}}))});
        } else {
          w_.teams.add(stop, {text("channel_dwell"), text("Finance"),
                              maybe(detail({{"dwell_seconds", 40.0}}))});
        }
        break;
      case Kind::zoom:
        w_.zoom.add(start, {text("meeting_enter"),
                            maybe(detail({{"meeting_number", 1}, {"is_webinar", false}}))});
        w_.zoom.add(stop, {text("meeting_exit"), maybe(detail({{"duration_seconds", 1800.0}}))});
        break;
      case Kind::sap: {
        // One transaction after another; while one is in front the module polls twice a
        // second and writes a screen row each time.
        std::int64_t t = start;
        while (t < stop) {
          const char* tcode = kTcodes[index(7)];
          const std::int64_t leave = std::min(stop, t + seconds(uniform(20, 240)));
          w_.sap.add(t, {text("tcode_switch"), text(tcode), text("PRD"), std::monostate{},
                         maybe(detail({{"from_tcode", "SESSION_MANAGER"}, {"to_tcode", tcode}}))});
          for (std::int64_t s = t + seconds(0.5); s < leave; s += seconds(0.5)) {
            w_.sap.add(s, {text("screen_change"), text(tcode), text("PRD"),
                           std::int64_t{100 + index(3) * 100}, std::monostate{}});
          }
          w_.sap.add(leave, {text("tcode_dwell"), text(tcode), text("PRD"), std::monostate{},
                             maybe(detail({{"dwell_seconds", std::round((leave - t) / 1e5) / 10},
                                           {"visit_number", 1},
                                           {"data_entry_tcode", true}}))});
          t = leave + kSecond;
        }
        break;
      }
      case Kind::accounting:
        for (std::int64_t t = start + seconds(uniform(5, 40)); t < stop;
             t += seconds(uniform(8, 60))) {
          const char* module = kModules[index(5)];
          w_.accounting.add(
              t, {text("module_switch"), text("quickbooks"), text(module), text("Acme Ltd"),
                  maybe(detail({{"from_module", "Sales"}, {"to_module", module}}))});
        }
        break;
      default:
        break;
    }
  }

  // Writes the visit's rows; false once the event limit is reached.
  bool flush() {
    const std::int64_t room = p_.max_events > 0 ? p_.max_events - w_.events.total() : -1;
    w_.events.flush(room);
    for (TableWriter* w : w_.deep_dive()) {
      w->flush();
    }
    return p_.max_events <= 0 || w_.events.total() < p_.max_events;
  }

  const ActivityProfile& p_;
  std::mt19937 rng_;
  std::vector<double> cumulative_;
  double click_rate_ = 0.2;
  ActivityWriters w_;
};

}  // namespace

std::int64_t ActivityCounts::deep_dive_total() const {
  std::int64_t n = 0;
  for (const auto& [table, rows] : deep_dive) n += rows;
  return n;
}

ActivityProfile profile_for_events(std::int64_t events) {
  ActivityProfile p;
  p.max_events = events;
  p.days = static_cast<int>(events / p.events_per_day) + 2;
  return p;
}

ActivityCounts generate_activity(const std::string& db_path, const ActivityProfile& profile) {
  for (const store::TableSchema* t :
       {&store::kEventsTable, &store::kExcelEventsTable, &store::kOutlookEventsTable,
        &store::kWordEventsTable, &store::kPowerpointEventsTable, &store::kTeamsEventsTable,
        &store::kZoomEventsTable, &store::kSapEventsTable, &store::kAccountingEventsTable}) {
    store::create_table(db_path, *t);
  }
  store::Connection conn(db_path);
  conn.exec("PRAGMA synchronous = OFF");
  DaySimulator sim(conn, profile);
  std::int64_t day =
      core::days_from_civil(profile.start_year, profile.start_month, profile.start_day);
  int done = 0;
  while (done < profile.days || profile.max_events > 0) {
    const int weekday = static_cast<int>((day + 3) % 7);  // 0 = Monday (1970-01-01 was a Thursday)
    if (weekday < 5) {
      // One transaction per simulated day.
      store::Transaction transaction(conn);
      const bool more = sim.day(day * kDay);
      transaction.commit();
      ++done;
      if (!more) break;
    }
    ++day;
  }
  return sim.counts();
}

}  // namespace korvel::bench
