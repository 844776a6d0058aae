#include "routine_fortnight.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/json_text.h"
#include "fortnight_plan.h"
#include "store/db.h"
#include "store/schema.h"

namespace korvel::bench {

using namespace plan;

namespace {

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

}  // namespace

namespace plan {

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

}  // namespace plan

namespace {

PersonaPlan plan_of(Persona persona) {
  switch (persona) {
    case Persona::kAccountsClerk:
      return accounts_clerk();
    case Persona::kLogisticsCoordinator:
      return logistics_coordinator();
    case Persona::kBookkeeper:
      return bookkeeper();
    case Persona::kServiceDeskLead:
      return service_desk_lead();
  }
  return accounts_clerk();
}

std::string days_of(const Routine& r) {
  static const char* const kWeekdays[] = {"Mondays", "Tuesdays", "Wednesdays", "Thursdays",
                                          "Fridays"};
  return r.weekday >= 0 ? std::string("weekly, ") + kWeekdays[r.weekday] : "daily";
}

// Something due at a time of the day: a routine's run (its index), a meeting, lunch or a
// background window; `away` seconds away from the desk after stay `away_stay` of it.
constexpr int kWorkingDays = 10;

struct Due {
  static constexpr int kMeeting = -1, kLunch = -2, kBackground = -3;
  std::int64_t at;
  int what;
  double away = 0.0;
  int away_stay = 0;
  bool operator<(const Due& o) const { return at != o.at ? at < o.at : what < o.what; }
};

}  // namespace

Fortnight generate_fortnight(const std::string& db_path, Persona persona, std::uint32_t seed,
                             Away away) {
  for (const store::TableSchema* t :
       {&store::kEventsTable, &store::kExcelEventsTable, &store::kOutlookEventsTable,
        &store::kWordEventsTable, &store::kPowerpointEventsTable, &store::kTeamsEventsTable,
        &store::kZoomEventsTable, &store::kSapEventsTable, &store::kAccountingEventsTable}) {
    store::create_table(db_path, *t);
  }
  const PersonaPlan plan = plan_of(persona);
  store::Connection conn(db_path);
  conn.exec("PRAGMA synchronous = OFF");
  Day d(conn, seed, plan.routines.size(), plan.faithful, away == Away::kLockScreen);

  int away_stretches = 0;
  std::int64_t day = core::days_from_civil(2026, 3, 2);  // a Monday
  for (int worked = 0; worked < kWorkingDays; ++day) {
    const int weekday = static_cast<int>((day + 3) % 7);  // 1970-01-01 was a Thursday
    if (weekday >= 5) continue;
    ++worked;
    const std::int64_t base = day * kDay;
    auto clock = [&](double hours) {
      return base + static_cast<std::int64_t>(hours * 3600 * kSecond);
    };
    // What is due today, in time order: the planted routines, meetings, lunch and the
    // stretches away.
    std::vector<Due> due;
    for (size_t i = 0; i < plan.routines.size(); ++i) {
      const Routine& r = plan.routines[i];
      if (worked - 1 == plan.quiet_day) break;
      if (r.weekday >= 0 && r.weekday != weekday) continue;
      if (r.hour >= 0) {
        due.push_back({clock(r.hour + (r.minute + d.uniform(0, 10)) / 60.0), static_cast<int>(i)});
        continue;
      }
      const int n = std::max(0, static_cast<int>(std::lround(r.per_day * d.uniform(0.75, 1.25))));
      for (int k = 0; k < n; ++k) {
        double h = d.uniform(8.75, 16.9);
        if (h > 12.0 && h < 12.8) h += 0.8;
        due.push_back({clock(h), static_cast<int>(i)});
      }
    }
    const int meetings = plan.meetings_on ? plan.meetings_on(d, weekday) : 1 + d.index(2);
    for (int k = 0; k < meetings; ++k) due.push_back({clock(d.uniform(10.0, 16.0)), Due::kMeeting});
    due.push_back({clock(12.0 + d.uniform(0, 0.3)), Due::kLunch});
    std::sort(due.begin(), due.end());
    for (const AwayPlan& a : plan.away) {
      if (a.day != worked - 1) continue;
      const double seconds = d.uniform(40, 75) * 60;
      if (a.routine < 0) {
        due.push_back({clock(a.hour), Due::kBackground, seconds});
        std::sort(due.begin(), due.end());
        ++away_stretches;
        continue;
      }
      for (Due& x : due) {
        if (x.what == a.routine && x.at >= clock(a.hour)) {
          x.away = seconds;
          x.away_stay = a.stay;
          ++away_stretches;
          break;
        }
      }
    }

    d.at(clock(8.5 + d.uniform(0, 0.2)));
    const std::int64_t end = clock(17.5 + d.uniform(0, 0.3));
    size_t next = 0;
    while (d.now() < end) {
      if (next < due.size() && due[next].at <= d.now()) {
        const Due& x = due[next++];
        if (x.away > 0) d.leave_after_stay(x.away_stay, x.away);
        if (x.what == Due::kLunch) {
          d.stay(
              {&kLock, "Windows Default Lock Screen", d.uniform(1800, 3000), "", "", false, false});
        } else if (x.what == Due::kMeeting) {
          if (plan.meeting) {
            plan.meeting(d);
          } else {
            d.stay({&kTeams, "Meeting | Microsoft Teams", d.uniform(1500, 3600), "Meeting",
                    "meeting", false, false});
          }
        } else if (x.what == Due::kBackground) {
          background_stay(d, plan, 150);
        } else {
          d.working_on(static_cast<size_t>(x.what));
          plan.routines[static_cast<size_t>(x.what)].run(d);
          d.working_on(std::nullopt);
        }
        continue;
      }
      const double room = next < due.size() ? (due[next].at - d.now()) / 1e6 : 1e9;
      background_stay(d, plan, std::max(4.0, room));
    }
    d.end_day();
    store::Transaction transaction(conn);
    d.flush();
    transaction.commit();
  }

  Fortnight f;
  f.persona = plan.name;
  for (size_t i = 0; i < plan.routines.size(); ++i) {
    f.routines.push_back(plan.routines[i].planted);
    f.routines.back().truth_minutes_per_day = d.active_seconds(i) / 60.0 / kWorkingDays;
    f.routines.back().days = days_of(plan.routines[i]);
  }
  f.events = d.events();
  f.away_stretches = away_stretches;
  return f;
}

std::string persona_name(Persona persona) { return plan_of(persona).name; }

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
