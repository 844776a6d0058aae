// The pieces the planted fortnights are made of: applications, stays in front of them,
// background work, routines that know the truth of their own minutes, and the day that
// writes a stay's rows (focus, input, deep-dive) and keeps that truth. Single-threaded.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "part_rows.h"
#include "routine_fortnight.h"
#include "store/db.h"
#include "table_rows.h"

namespace korvel::bench::plan {

enum class Kind { excel, word, powerpoint, outlook, teams, sap, accounting, browser, other, lock };

struct App {
  const char* raw;  // process name as the logger stores it
  Kind kind;
};

inline const App kOutlook{"OUTLOOK.EXE", Kind::outlook};
inline const App kExcel{"EXCEL.EXE", Kind::excel};
inline const App kWord{"WINWORD.EXE", Kind::word};
inline const App kPowerPoint{"POWERPNT.EXE", Kind::powerpoint};
inline const App kTeams{"ms-teams", Kind::teams};
inline const App kSap{"saplogon", Kind::sap};
inline const App kQuickBooks{"QBW32.EXE", Kind::accounting};
inline const App kChrome{"chrome", Kind::browser};
inline const App kEdge{"msedge", Kind::browser};
inline const App kAcrobat{"Acrobat", Kind::other};
inline const App kExplorer{"explorer", Kind::other};
inline const App kSlack{"slack", Kind::other};
inline const App kCalc{"CalculatorApp", Kind::other};
inline const App kLock{"LockApp", Kind::lock};
inline const App kZoom{"Zoom", Kind::other};
inline const App kRemoteDesktop{"mstsc", Kind::other};

// One stay in front of an application.
struct Stay {
  const App* app;
  std::string title;
  double seconds;
  std::string object;  // workbook, deck, document, folder or accounting company
  std::string part;    // sheet, T-code, slide number or accounting module
  bool typing = false;
  bool copy_at_end = false;
};

// Random work between the routines: application, weight, dwell range, titles and objects.
struct Background {
  const App* app;
  double weight;
  double min_s, max_s;
  std::vector<std::pair<std::string, std::string>> objects;  // object, part
};

struct Routine;
class Day;
using Occurrence = std::function<void(Day&)>;

struct Routine {
  PlantedRoutine planted;
  double per_day;    // occurrences on the days it runs
  int hour = -1;     // fixed start hour (minute 0..10), or -1 spread over the day
  int weekday = -1;  // 0 = Monday; -1 every working day
  Occurrence run;
  int minute = 0;  // of the fixed hour; the start falls up to 10 minutes after it
};

// A stretch away from the desk with a window left in front: a background window at `hour`,
// or stay `stay` (from 0) of the first run of `routine` due from `hour` on.
struct AwayPlan {
  int day;      // working day of the fortnight, 0..9
  int routine;  // -1 background
  double hour;
  int stay = 0;
};

// The lock screen stays up this long less than the person is away: unlocking puts the
// window they left back in front for a moment before they go on.
inline constexpr double kUnlockedBeforeGoingOn = 3.0;

class Day {
 public:
  // `faithful`: Teams, Zoom and the web ledger write the rows their own modules would, and
  // nobody types or clicks on the lock screen.
  // `lock_twin`: every stretch away shows as the lock screen instead of the window left.
  Day(store::Connection& conn, std::uint32_t seed, size_t routines, bool faithful = false,
      bool lock_twin = false)
      : rng_(seed), w_(conn), active_(routines, 0.0), lock_twin_(lock_twin) {
    if (faithful) part_rows_.emplace(w_);
  }

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  int index(size_t n) {
    return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(rng_);
  }
  bool chance(double p) { return uniform(0, 1) < p; }

  std::int64_t now() const { return t_; }
  void at(std::int64_t t) { t_ = t; }

  // The stays that follow are this routine's work (none: anything else).
  void working_on(std::optional<size_t> routine) { routine_ = routine; }
  std::optional<size_t> working() const { return routine_; }
  // The stay after the next `skip` ends with the person away this long, its window left in
  // front.
  void leave_after_stay(int skip, double seconds) {
    away_skip_ = skip;
    away_ = seconds;
  }
  // Seconds of a routine's stays with the person there.
  double active_seconds(size_t routine) const { return active_[routine]; }

  // Focus, clicks, typing bursts, an optional copy and the deep-dive rows of one stay.
  void stay(const Stay& s) {
    double away = 0.0;
    if (away_ > 0 && away_skip_-- == 0) away = std::exchange(away_, 0.0);
    const std::int64_t start = t_;
    const std::int64_t stop = start + static_cast<std::int64_t>(s.seconds * kSecond);
    event(start, "app_focus", s);
    if (s.app->kind == Kind::lock && part_rows_) {
      part_rows_->stay(s.title, start, 0);
      t_ = stop + secs(uniform(0.3, 1.5));
      return;
    }
    for (std::int64_t c = start + secs(uniform(2, 12)); c < stop; c += secs(uniform(3, 25))) {
      event(c, "mouse_click", s,
            "x=" + std::to_string(index(1920)) + ",y=" + std::to_string(index(1080)));
    }
    if (s.typing || chance(0.5)) {
      for (std::int64_t k = start + secs(uniform(3, 15)); k < stop - secs(2);
           k += secs(uniform(8, s.typing ? 20 : 60))) {
        event(k, "keyboard_burst", s,
              "duration=" + core::format_real(std::round(uniform(1.5, 9) * 10) / 10) + "s");
      }
    }
    if (s.copy_at_end) event(std::max(start, stop - secs(uniform(1, 4))), "clipboard_copy", s);
    if (part_rows_) part_rows_->stay(s.title, start, s.copy_at_end ? 1 : 0);
    const std::int64_t back = stop + secs(away);
    if (away > 0 && lock_twin_) {
      deep_dive(s, start, stop);
      const Stay lock{&kLock, "Windows Default Lock Screen", 0, "", ""};
      event(stop, "app_focus", lock);
      if (part_rows_) part_rows_->stay(lock.title, stop, 0);
      const std::int64_t unlocked = back - secs(kUnlockedBeforeGoingOn);
      event(unlocked, "app_focus", s);
      if (part_rows_) part_rows_->stay(s.title, unlocked, 0);
      deep_dive(s, unlocked, back);
    } else {
      deep_dive(s, start, back);
    }
    if (routine_) active_[*routine_] += s.seconds;
    t_ = back + secs(uniform(0.3, 1.5));
  }

  // A call whose window stays open while the person works in other windows beside it.
  void zoom_call(std::int64_t start, std::int64_t stop) {
    if (part_rows_) part_rows_->zoom_call(start, stop);
  }
  // The logger's threads end with the day.
  void end_day() {
    if (part_rows_) part_rows_->end_day(t_);
  }

  void flush() {
    w_.events.flush();
    for (TableWriter* w : w_.deep_dive()) w->flush();
  }
  std::int64_t events() const { return w_.events.total(); }

 private:
  static std::int64_t secs(double s) { return static_cast<std::int64_t>(s * kSecond); }

  void event(std::int64_t t, const char* type, const Stay& s, std::string detail_text = "") {
    w_.events.add(t, {text(type), text(s.app->raw), text(s.title), text(std::move(detail_text))});
  }

  void deep_dive(const Stay& s, std::int64_t start, std::int64_t stop) {
    if (part_rows_ && s.app->kind == Kind::teams) return;
    const double dwell = std::round((stop - start) / 1e5) / 10;
    switch (s.app->kind) {
      case Kind::excel:
        w_.excel.add(start, {text("sheet_enter"), text(s.part), text(s.object),
                             maybe(detail({{"visit_count", 1}}))});
        w_.excel.add(stop, {text("sheet_dwell"), text(s.part), text(s.object),
                            maybe(detail({{"dwell_seconds", dwell}, {"visit_number", 1}}))});
        break;
      case Kind::word:
        w_.word.add(start, {text("doc_open"), text(s.object), maybe(detail({{"mode", "edit"}}))});
        w_.word.add(stop,
                    {text("doc_dwell"), text(s.object), maybe(detail({{"dwell_seconds", dwell}}))});
        break;
      case Kind::powerpoint:
        w_.ppt.add(stop, {text("slide_dwell"), text(s.object), std::int64_t{std::stoi(s.part)},
                          maybe(detail({{"dwell_seconds", dwell}, {"visit_number", 1}}))});
        break;
      case Kind::outlook:
        w_.outlook.add(
            start, {text("folder_enter"), text(s.object), maybe(detail({{"visit_number", 1}}))});
        break;
      case Kind::teams:
        if (s.part == "meeting") {
          w_.teams.add(start, {text("meeting_enter"), std::monostate{},
                               maybe(detail({{"meeting_number", 1}}))});
          w_.teams.add(stop, {text("meeting_exit"), std::monostate{},
                              maybe(detail({{"duration_seconds", dwell}}))});
        } else {
          w_.teams.add(stop, {text("channel_dwell"), text(s.object),
                              maybe(detail({{"dwell_seconds", dwell}}))});
        }
        break;
      case Kind::sap:
        w_.sap.add(start,
                   {text("tcode_switch"), text(s.part), text("PRD"), std::monostate{},
                    maybe(detail({{"from_tcode", "SESSION_MANAGER"}, {"to_tcode", s.part}}))});
        w_.sap.add(stop, {text("tcode_dwell"), text(s.part), text("PRD"), std::monostate{},
                          maybe(detail({{"dwell_seconds", dwell}, {"visit_number", 1}}))});
        break;
      case Kind::accounting:
        w_.accounting.add(start + secs(1),
                          {text("module_switch"), text("quickbooks"), text(s.part), text(s.object),
                           maybe(detail({{"from_module", "Home"}, {"to_module", s.part}}))});
        break;
      default:
        break;
    }
  }

  std::mt19937 rng_;
  std::int64_t t_ = 0;
  ActivityWriters w_;
  std::optional<PartRows> part_rows_;
  std::vector<double> active_;
  std::optional<size_t> routine_;
  double away_ = 0.0;
  int away_skip_ = 0;
  bool lock_twin_;
};

inline std::string excel_title(const std::string& book) { return book + " - Excel"; }

inline Stay excel(const std::string& book, const std::string& sheet, double s, bool copy = false,
                  bool typing = false) {
  return {&kExcel, excel_title(book), s, book, sheet, typing, copy};
}
inline Stay outlook(const std::string& folder, double s, bool copy = false, bool typing = false) {
  return {&kOutlook, folder + " - pat@example.test - Outlook", s, folder, "", typing, copy};
}
inline Stay sap(const std::string& tcode, const std::string& screen, double s, bool copy = false,
                bool typing = true) {
  return {&kSap, screen, s, "", tcode, typing, copy};
}

struct PersonaPlan {
  std::string name;
  std::vector<Background> background;
  std::vector<Routine> routines;
  bool faithful = false;  // see Day
  // Meetings a day and how one is held; empty: one or two a day, one stay in the meeting window.
  std::function<int(Day&, int weekday)> meetings_on;
  Occurrence meeting;
  int quiet_day = -1;  // working day (0..9) without any routine
  std::vector<AwayPlan> away;
};

// One stay of random background work, no longer than `max_seconds`.
void background_stay(Day& d, const PersonaPlan& p, double max_seconds);

PersonaPlan bookkeeper();
PersonaPlan service_desk_lead();

}  // namespace korvel::bench::plan
