#include "routine_fortnight.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/json_text.h"
#include "store/db.h"
#include "store/schema.h"
#include "table_rows.h"

namespace korvel::bench {
namespace {

enum class Kind { excel, word, powerpoint, outlook, teams, sap, accounting, browser, other, lock };

struct App {
  const char* raw;  // process name as the logger stores it
  Kind kind;
};

const App kOutlook{"OUTLOOK.EXE", Kind::outlook};
const App kExcel{"EXCEL.EXE", Kind::excel};
const App kWord{"WINWORD.EXE", Kind::word};
const App kPowerPoint{"POWERPNT.EXE", Kind::powerpoint};
const App kTeams{"ms-teams", Kind::teams};
const App kSap{"saplogon", Kind::sap};
const App kQuickBooks{"QBW32.EXE", Kind::accounting};
const App kChrome{"chrome", Kind::browser};
const App kEdge{"msedge", Kind::browser};
const App kAcrobat{"Acrobat", Kind::other};
const App kExplorer{"explorer", Kind::other};
const App kSlack{"slack", Kind::other};
const App kCalc{"CalculatorApp", Kind::other};
const App kLock{"LockApp", Kind::lock};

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
};

class Day {
 public:
  Day(store::Connection& conn, std::uint32_t seed) : rng_(seed), w_(conn) {}

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  int index(size_t n) {
    return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(rng_);
  }
  bool chance(double p) { return uniform(0, 1) < p; }

  std::int64_t now() const { return t_; }
  void at(std::int64_t t) { t_ = t; }

  // Focus, clicks, typing bursts, an optional copy and the deep-dive rows of one stay.
  void stay(const Stay& s) {
    const std::int64_t start = t_;
    const std::int64_t stop = start + static_cast<std::int64_t>(s.seconds * kSecond);
    event(start, "app_focus", s);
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
    deep_dive(s, start, stop);
    t_ = stop + secs(uniform(0.3, 1.5));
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
};

std::string excel_title(const std::string& book) { return book + " - Excel"; }

Stay excel(const std::string& book, const std::string& sheet, double s, bool copy = false,
           bool typing = false) {
  return {&kExcel, excel_title(book), s, book, sheet, typing, copy};
}
Stay outlook(const std::string& folder, double s, bool copy = false, bool typing = false) {
  return {&kOutlook, folder + " - pat@example.test - Outlook", s, folder, "", typing, copy};
}
Stay sap(const std::string& tcode, const std::string& screen, double s, bool copy = false,
         bool typing = true) {
  return {&kSap, screen, s, "", tcode, typing, copy};
}

struct PersonaPlan {
  std::string name;
  std::vector<Background> background;
  std::vector<Routine> routines;
};

PersonaPlan accounts_clerk() {
  PersonaPlan p;
  p.name = "accounts clerk";
  p.background = {
      {&kOutlook, 16, 8, 240, {{"Inbox", ""}, {"Sent Items", ""}, {"Archive", ""}}},
      {&kExcel,
       12,
       20,
       900,
       {{"Budget 2026.xlsx", "Q1"},
        {"Budget 2026.xlsx", "Q2"},
        {"Aged debtors.xlsx", "Detail"},
        {"Notes.xlsx", "Sheet1"}}},
      {&kChrome,
       10,
       10,
       400,
       {{"News - Google Chrome", ""},
        {"Intranet - Google Chrome", ""},
        {"Bank - Google Chrome", ""}}},
      {&kTeams, 8, 10, 180, {{"Finance", "chat"}, {"General", "chat"}}},
      {&kWord, 4, 60, 900, {{"Memo.docx", ""}, {"Procedures.docx", ""}}},
      {&kQuickBooks,
       4,
       40,
       400,
       {{"Northwind Supplies Ltd", "Reports"}, {"Northwind Supplies Ltd", "Banking"}}},
      {&kSap, 4, 40, 400, {{"FB03", "Display Document"}, {"ME23N", "Display Purchase Order"}}},
      {&kAcrobat, 3, 20, 300, {{"Statement.pdf - Adobe Acrobat", ""}}},
      {&kExplorer, 3, 4, 40, {{"Downloads", ""}, {"Finance", ""}}},
      {&kSlack, 2, 10, 120, {{"finance | Slack", ""}}},
      {&kCalc, 2, 5, 40, {{"Calculator", ""}}},
  };
  const std::string qb = "Northwind Supplies Ltd";
  p.routines.push_back({{"supplier invoices from mail into QuickBooks",
                         {"Microsoft Outlook", "QuickBooks"},
                         {{"Microsoft Outlook", "QuickBooks"}}},
                        14,
                        -1,
                        -1,
                        [qb](Day& d) {
                          d.stay(outlook("Invoices", d.uniform(20, 50), true));
                          d.stay({&kQuickBooks, "Enter Bills - QuickBooks Desktop Pro",
                                  d.uniform(70, 150), qb, "Bills", true, false});
                          if (d.chance(0.6)) d.stay(outlook("Invoices", d.uniform(5, 20)));
                        }});
  p.routines.push_back({{"sales orders keyed into SAP VA01 from Excel",
                         {"Microsoft Excel", "SAP GUI"},
                         {{"VA01"}, {"Microsoft Excel", "SAP GUI"}, {"Open orders.xlsx"}}},
                        19,
                        -1,
                        -1,
                        [](Day& d) {
                          d.stay(excel("Open orders.xlsx", "Orders", d.uniform(10, 35), true));
                          d.stay(sap("VA01", "Create Sales Order: Overview", d.uniform(55, 120)));
                        }});
  p.routines.push_back(
      {{"09:00 cash report from SAP, built in Excel and mailed",
        {"SAP GUI", "Microsoft Excel", "Microsoft Outlook"},
        {{"Cash report.xlsx"}, {"FBL3N"}, {"SAP GUI", "Microsoft Excel", "Microsoft Outlook"}}},
       1,
       9,
       -1,
       [](Day& d) {
         d.stay(sap("FBL3N", "G/L Account Line Item Display", d.uniform(150, 300), true));
         for (int i = 0; i < 3; ++i) {
           d.stay(excel("Cash report.xlsx", "Daily", d.uniform(120, 240), false, true));
           d.stay(sap("FBL3N", "G/L Account Line Item Display", d.uniform(30, 60), true));
         }
         d.stay(excel("Cash report.xlsx", "Summary", d.uniform(120, 200), true, true));
         d.stay(outlook("Drafts", d.uniform(60, 120), false, true));
       }});
  p.routines.push_back(
      {{"Monday KPI deck reworked from Excel",
        {"Microsoft Excel", "Microsoft PowerPoint"},
        {{"Weekly KPIs.pptx"}, {"Microsoft Excel", "Microsoft PowerPoint"}, {"KPI data.xlsx"}}},
       1,
       10,
       0,
       [](Day& d) {
         for (int i = 0; i < 7; ++i) {
           d.stay(excel("KPI data.xlsx", "Week", d.uniform(90, 200), true));
           d.stay({&kPowerPoint, "Weekly KPIs.pptx - PowerPoint", d.uniform(120, 240),
                   "Weekly KPIs.pptx", i % 3 == 2 ? "5" : "4", true, false});
         }
       }});
  p.routines.push_back(
      {{"supplier portal look-ups in the browser", {"Google Chrome"}, {{"Google Chrome"}}},
       24,
       -1,
       -1,
       [](Day& d) {
         d.stay({&kChrome, "Supplier Portal - Google Chrome", d.uniform(30, 100), "", "", false,
                 false});
       }});
  return p;
}

PersonaPlan logistics_coordinator() {
  PersonaPlan p;
  p.name = "logistics coordinator";
  p.background = {
      {&kOutlook, 16, 8, 240, {{"Inbox", ""}, {"Carriers", ""}, {"Sent Items", ""}}},
      {&kExcel,
       10,
       20,
       900,
       {{"Fleet plan.xlsx", "Week"}, {"Fleet plan.xlsx", "Drivers"}, {"Costs.xlsx", "2026"}}},
      {&kChrome, 8, 10, 400, {{"Weather - Google Chrome", ""}, {"Intranet - Google Chrome", ""}}},
      {&kTeams, 10, 10, 200, {{"Dispatch", "chat"}, {"Warehouse", "chat"}}},
      {&kWord, 3, 60, 900, {{"Incident report.docx", ""}}},
      {&kSap, 5, 40, 400, {{"VL03N", "Display Outbound Delivery"}, {"MMBE", "Stock Overview"}}},
      {&kAcrobat, 3, 20, 300, {{"Bill of lading.pdf - Adobe Acrobat", ""}}},
      {&kExplorer, 3, 4, 40, {{"Shipping", ""}}},
      {&kSlack, 3, 10, 120, {{"drivers | Slack", ""}}},
      {&kCalc, 1, 5, 40, {{"Calculator", ""}}},
  };
  p.routines.push_back({{"tracking numbers from the carrier site into Excel",
                         {"Google Chrome", "Microsoft Excel"},
                         {{"Google Chrome", "Microsoft Excel"}, {"Shipments.xlsx"}}},
                        16,
                        -1,
                        -1,
                        [](Day& d) {
                          d.stay({&kChrome, "Track & Trace - Carrier - Google Chrome",
                                  d.uniform(20, 60), "", "", false, true});
                          d.stay(excel("Shipments.xlsx", "Open", d.uniform(40, 90), false, true));
                        }});
  p.routines.push_back({{"deliveries entered in SAP VL01N from mail",
                         {"Microsoft Outlook", "SAP GUI"},
                         {{"VL01N"}, {"Microsoft Outlook", "SAP GUI"}}},
                        11,
                        -1,
                        -1,
                        [](Day& d) {
                          d.stay(outlook("Orders", d.uniform(20, 60), true));
                          d.stay(sap("VL01N", "Create Outbound Delivery", d.uniform(80, 160)));
                        }});
  p.routines.push_back(
      {{"16:00 dispatch summary from SAP, built in Excel and mailed",
        {"SAP GUI", "Microsoft Excel", "Microsoft Outlook"},
        {{"Dispatch.xlsx"}, {"VL06O"}, {"SAP GUI", "Microsoft Excel", "Microsoft Outlook"}}},
       1,
       16,
       -1,
       [](Day& d) {
         for (int i = 0; i < 3; ++i) {
           d.stay(sap("VL06O", "List of Outbound Deliveries", d.uniform(60, 150), true));
           d.stay(excel("Dispatch.xlsx", "Today", d.uniform(100, 220), false, true));
         }
         d.stay(excel("Dispatch.xlsx", "Mail", d.uniform(60, 120), true, true));
         d.stay(outlook("Drafts", d.uniform(60, 120), false, true));
       }});
  p.routines.push_back({{"Friday carrier scorecard deck",
                         {"Microsoft Excel", "Microsoft PowerPoint"},
                         {{"Carrier scorecard.pptx"},
                          {"Microsoft Excel", "Microsoft PowerPoint"},
                          {"Carrier KPIs.xlsx"}}},
                        1,
                        14,
                        4,
                        [](Day& d) {
                          for (int i = 0; i < 6; ++i) {
                            d.stay(excel("Carrier KPIs.xlsx", "Month", d.uniform(90, 200), true));
                            d.stay({&kPowerPoint, "Carrier scorecard.pptx - PowerPoint",
                                    d.uniform(150, 260), "Carrier scorecard.pptx",
                                    i % 2 ? "3" : "2", true, false});
                          }
                        }});
  p.routines.push_back(
      {{"booking slots checked on the warehouse portal", {"Microsoft Edge"}, {{"Microsoft Edge"}}},
       20,
       -1,
       -1,
       [](Day& d) {
         d.stay({&kEdge, "Dock booking - Microsoft Edge", d.uniform(30, 90), "", "", false, false});
       }});
  return p;
}

void background_stay(Day& d, const PersonaPlan& p, double max_seconds) {
  double total = 0;
  for (const auto& b : p.background) total += b.weight;
  double r = d.uniform(0, total);
  const Background* pick = &p.background.front();
  for (const auto& b : p.background) {
    if ((r -= b.weight) <= 0) {
      pick = &b;
      break;
    }
  }
  // Most visits are short; some run to the application's longest.
  double s = d.chance(0.6) ? d.uniform(pick->min_s, std::min(pick->max_s, 150.0))
                           : d.uniform(pick->min_s, pick->max_s);
  s = std::max(4.0, std::min(s, max_seconds));
  const auto& [object, part] = pick->objects[static_cast<size_t>(d.index(pick->objects.size()))];
  Stay st{pick->app, object, s, object, part, d.chance(0.4), d.chance(0.12)};
  switch (pick->app->kind) {
    case Kind::excel:
      st.title = excel_title(object);
      break;
    case Kind::outlook:
      st.title = object + " - pat@example.test - Outlook";
      break;
    case Kind::word:
      st.title = object + " - Word";
      break;
    case Kind::sap:
      st.title = part;
      st.part = object;
      break;
    case Kind::teams:
      st.title = object + " | Microsoft Teams";
      break;
    case Kind::accounting:
      st.title = part + " - QuickBooks Desktop Pro";
      break;
    default:
      break;
  }
  d.stay(st);
}

}  // namespace

Fortnight generate_fortnight(const std::string& db_path, Persona persona, std::uint32_t seed) {
  for (const store::TableSchema* t :
       {&store::kEventsTable, &store::kExcelEventsTable, &store::kOutlookEventsTable,
        &store::kWordEventsTable, &store::kPowerpointEventsTable, &store::kTeamsEventsTable,
        &store::kZoomEventsTable, &store::kSapEventsTable, &store::kAccountingEventsTable}) {
    store::create_table(db_path, *t);
  }
  const PersonaPlan plan =
      persona == Persona::kAccountsClerk ? accounts_clerk() : logistics_coordinator();
  store::Connection conn(db_path);
  conn.exec("PRAGMA synchronous = OFF");
  Day d(conn, seed);

  std::int64_t day = core::days_from_civil(2026, 3, 2);  // a Monday
  for (int worked = 0; worked < 10; ++day) {
    const int weekday = static_cast<int>((day + 3) % 7);  // 1970-01-01 was a Thursday
    if (weekday >= 5) continue;
    ++worked;
    const std::int64_t base = day * kDay;
    auto clock = [&](double hours) {
      return base + static_cast<std::int64_t>(hours * 3600 * kSecond);
    };
    // What is due today, in time order: the planted routines, two meetings and lunch.
    std::vector<std::pair<std::int64_t, int>> due;  // time, routine index (-1 meeting, -2 lunch)
    for (size_t i = 0; i < plan.routines.size(); ++i) {
      const Routine& r = plan.routines[i];
      if (r.weekday >= 0 && r.weekday != weekday) continue;
      if (r.hour >= 0) {
        due.push_back({clock(r.hour + d.uniform(0, 10) / 60.0), static_cast<int>(i)});
        continue;
      }
      const int n = std::max(0, static_cast<int>(std::lround(r.per_day * d.uniform(0.75, 1.25))));
      for (int k = 0; k < n; ++k) {
        double h = d.uniform(8.75, 16.9);
        if (h > 12.0 && h < 12.8) h += 0.8;
        due.push_back({clock(h), static_cast<int>(i)});
      }
    }
    const int meetings = 1 + d.index(2);
    for (int k = 0; k < meetings; ++k) due.push_back({clock(d.uniform(10.0, 16.0)), -1});
    due.push_back({clock(12.0 + d.uniform(0, 0.3)), -2});
    std::sort(due.begin(), due.end());

    d.at(clock(8.5 + d.uniform(0, 0.2)));
    const std::int64_t end = clock(17.5 + d.uniform(0, 0.3));
    size_t next = 0;
    while (d.now() < end) {
      if (next < due.size() && due[next].first <= d.now()) {
        const int what = due[next++].second;
        if (what == -2) {
          d.stay(
              {&kLock, "Windows Default Lock Screen", d.uniform(1800, 3000), "", "", false, false});
        } else if (what == -1) {
          d.stay({&kTeams, "Meeting | Microsoft Teams", d.uniform(1500, 3600), "Meeting", "meeting",
                  false, false});
        } else {
          plan.routines[static_cast<size_t>(what)].run(d);
        }
        continue;
      }
      const double room = next < due.size() ? (due[next].first - d.now()) / 1e6 : 1e9;
      background_stay(d, plan, std::max(4.0, room));
    }
    store::Transaction transaction(conn);
    d.flush();
    transaction.commit();
  }

  Fortnight f;
  f.persona = plan.name;
  for (const Routine& r : plan.routines) f.routines.push_back(r.planted);
  f.events = d.events();
  return f;
}

std::vector<size_t> routines_named(const Fortnight& f, const std::set<std::string>& apps,
                                   const std::set<std::string>& objects) {
  std::vector<size_t> out;
  for (size_t i = 0; i < f.routines.size(); ++i) {
    const PlantedRoutine& r = f.routines[i];
    if (!std::includes(r.apps.begin(), r.apps.end(), apps.begin(), apps.end())) continue;
    for (const auto& mark : r.marks) {
      const bool all = std::all_of(mark.begin(), mark.end(), [&](const std::string& m) {
        return apps.count(m) || objects.count(m);
      });
      if (all) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

}  // namespace korvel::bench
