// Joining findings into routines and pricing them from what the database shows.
#include "recommend/routines.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "recommend/engine.h"

namespace korvel::recommend {
namespace {

using core::Json;

const Pricing& pricing() {
  static const Pricing shipped = load_pricing(KORVEL_PRICING);
  return shipped;
}

PatternFact fact(const std::string& type, const std::string& detail) {
  return {type, "d", 0.8, Json::parse(detail)};
}

// An hour of an application used on all of 10 days, as the habit row gives it.
PatternFact habit(const std::string& app, int hour, double minutes) {
  return fact("time_of_day_habit", R"({"app_name": ")" + app + R"(", "hour": )" +
                                       std::to_string(hour) + R"(, "hour_label": "h)" +
                                       std::to_string(hour) +
                                       R"(", "days_observed": 10, "avg_total_min": )" +
                                       core::format_real(minutes) + "}");
}

struct Joining {
  std::vector<Member> members;
  std::vector<Unit> units;
  std::vector<std::vector<size_t>> routines;

  Joining(const std::vector<PatternFact>& facts, const Measures& m, int audit_days) {
    EngineInputs in;
    in.audit_days = audit_days;
    for (const auto& f : facts) members.push_back(*read_member(f, in));
    members = split_by_object(std::move(members), m, pricing().joining);
    units = units_of(members, in);
    routines = join_routines(units, m, audit_days, pricing().joining);
  }
  // The routine of the unit with this type and key.
  size_t routine_of(const std::string& type, const std::string& key) const {
    for (size_t r = 0; r < routines.size(); ++r)
      for (size_t u : routines[r])
        if (units[u].type == type && units[u].key.starts_with(key)) return r;
    ADD_FAILURE() << "no unit " << type << " " << key;
    return 99;
  }
  const Unit& unit(const std::string& type, const std::string& key) const {
    for (const Unit& u : units)
      if (u.type == type && u.key.starts_with(key)) return u;
    throw std::logic_error("no unit");
  }
};

void runs(Measures& m, std::array<std::string, 3> apps, int hour, int days, int runs_per_day) {
  SequenceRuns& s = m.sequences[apps];
  for (int d = 0; d < days; ++d) s.hour_days[hour].insert(d);
  for (int i = 0; i < days * runs_per_day; ++i) s.stretch_by_hour[hour].add(1200);
  s.runs += days * runs_per_day;
}

void object_at(Measures& m, const std::string& object, int hour, int days) {
  Whereabouts& w = m.objects[object];
  for (int d = 0; d < days; ++d) {
    w.hour_days[hour].insert(d);
    w.days.insert(d);
  }
  w.hour_rows[hour] += days;
  w.rows += days;
}

// `all` copies from one application to another, of which each object listed holds some: made
// in it (`made`) or arriving in it, on its first `days` days.
struct InObject {
  std::string object;
  bool made;
  int copies;
  int days;
};
void copies_in(Measures& m, const std::string& from, const std::string& to, int all,
               const std::vector<InObject>& objects) {
  for (int i = 0; i < all; ++i) m.transfer[{from, to}].add(60);
  for (const InObject& o : objects) {
    ObjectCopies& c = m.transfer_objects[{from, to}][o.object];
    c.made = o.made;
    for (int i = 0; i < o.copies; ++i) c.span.add(o.object == "Timesheets.xlsx" ? 120 : 60);
    for (int d = 0; d < o.days; ++d) c.days.insert(d);
  }
}

// Stays of Excel and Outlook a quarter each of 200, 100 switches in all: by chance they are
// switched between 100 × 1/16 × 2 × 4/3 = 16.7 times, 25 at the chance_switch_factor.
void chance_switching(Measures& m, std::int64_t excel_outlook) {
  m.stays = {{"Microsoft Excel", 50}, {"Microsoft Outlook", 50}, {"Google Chrome", 100}};
  m.switches_total = 100;
  m.switches[{"Microsoft Excel", "Microsoft Outlook"}] = excel_outlook;
}

TEST(RecommendRoutines, SwitchingIsChanceUpToTheFactor) {
  struct Case {
    std::int64_t seen;
    bool chance;
  };
  for (const Case c : {Case{25, true}, Case{26, false}, Case{0, true}}) {
    SCOPED_TRACE(c.seen);
    Measures m;
    chance_switching(m, c.seen);
    EXPECT_EQ(switching_by_chance(m, "Microsoft Outlook", "Microsoft Excel", pricing().joining),
              c.chance);
  }
  // Nothing measured: no judgement.
  EXPECT_FALSE(
      switching_by_chance(Measures{}, "Microsoft Excel", "Microsoft Outlook", pricing().joining));
}

const char* kFlowIntoSap =
    R"({"from_app": "Microsoft Excel", "to_app": "saplogon", "avg_times_per_day": 19.0, "days_active": 10, "peak_hour": 9})";

TEST(RecommendRoutines, OneDailyReportAndOneDataEntryLoopStayApart) {
  Measures m;
  runs(m, {"SAP GUI", "Microsoft Excel", "Microsoft Outlook"}, 9, 10, 1);
  object_at(m, "Cash report.xlsx", 9, 10);
  object_at(m, "VA01", 11, 3);
  object_at(m, "Open orders.xlsx", 10, 3);
  m.objects["VA01"].hour_rows[14] += 20;  // spread over the day
  m.objects["VA01"].rows += 20;
  m.objects["Open orders.xlsx"].hour_rows[15] += 20;
  m.objects["Open orders.xlsx"].rows += 20;
  // The copies into SAP are made in the orders workbook and go into the transaction.
  copies_in(m, "Microsoft Excel", "SAP GUI", 190,
            {{"Open orders.xlsx", true, 170, 10}, {"VA01", false, 180, 10}});
  const Joining j(
      {fact(
           "daily_sequence",
           R"({"sequence": ["saplogon", "Microsoft Excel", "Microsoft Outlook"], "days_observed": 10})"),
       fact(
           "copy_paste_flow",
           R"({"from_app": "saplogon", "to_app": "Microsoft Excel", "avg_times_per_day": 4.0, "days_active": 10, "peak_hour": 9})"),
       fact("copy_paste_flow", kFlowIntoSap),
       fact("excel_sheet_rework",
            R"({"workbook_name": "Cash report.xlsx", "sheet_name": "Daily", "visit_count": 30})"),
       fact("sap_tcode_loop",
            R"({"tcode": "VA01", "avg_runs_per_day": 18.0, "days_observed": 10})"),
       fact("excel_sheet_rework",
            R"({"workbook_name": "Open orders.xlsx", "sheet_name": "Orders", "visit_count": 190})"),
       fact(
           "context_switching",
           R"({"app_a": "Microsoft Excel", "app_b": "saplogon", "avg_switches_per_day": 40.0, "days_observed": 10})")},
      m, 10);
  const size_t report = j.routine_of("daily_sequence", "sequence");
  const size_t loop = j.routine_of("sap_tcode_loop", "sap|VA01");
  EXPECT_NE(report, loop);
  EXPECT_EQ(j.unit("daily_sequence", "sequence").hour, 9);
  // The report's few copies at its hour and its workbook go with it; the 19 copies a day, the
  // transaction, its workbook and the switching make the loop, though the peak hour is 9 too.
  EXPECT_EQ(j.routines[report].size(), 3u);
  EXPECT_EQ(j.routine_of("excel_sheet_rework", "sheets|Cash report.xlsx"), report);
  EXPECT_EQ(j.routines[loop].size(), 4u);
  EXPECT_EQ(j.routine_of("excel_sheet_rework", "sheets|Open orders.xlsx"), loop);
  EXPECT_EQ(j.routine_of("context_switching", "pair|"), loop);
}

TEST(RecommendRoutines, CopiesJoinTheWorkbooksTheyAreMadeInAndArePricedPerWorkbook) {
  // 120 copies from Excel to the browser in 10 days: 60 made in the orders workbook, 20 in the
  // cash workbook and 30 in the timesheets on 2 Fridays; 10 in workbooks that hold too few to
  // count. The rates workbook sits next to the browser all day long, but no copy is made in
  // it, so it joins none of them.
  Measures m;
  copies_in(m, "Microsoft Excel", "Google Chrome", 120,
            {{"Orders.xlsx", true, 60, 10},
             {"Cash.xlsx", true, 20, 10},
             {"Timesheets.xlsx", true, 30, 2},
             {"Notes.xlsx", true, 10, 5}});
  for (const std::string book : {"Orders.xlsx", "Cash.xlsx", "Timesheets.xlsx", "Rates.xlsx"})
    object_at(m, book, 10, 10);
  auto sheet = [](const std::string& book) {
    return fact("excel_sheet_rework",
                R"({"workbook_name": ")" + book + R"(", "sheet_name": "S", "visit_count": 40})");
  };
  const Joining j(
      {fact(
           "copy_paste_flow",
           R"({"from_app": "Microsoft Excel", "to_app": "chrome", "avg_times_per_day": 12.0, "days_active": 10, "peak_hour": 10})"),
       sheet("Orders.xlsx"), sheet("Cash.xlsx"), sheet("Timesheets.xlsx"), sheet("Rates.xlsx")},
      m, 10);
  const std::string pair = "pair|Microsoft Excel|chrome|";
  for (const std::string book : {"Orders.xlsx", "Cash.xlsx", "Timesheets.xlsx"}) {
    SCOPED_TRACE(book);
    EXPECT_EQ(j.routine_of("excel_sheet_rework", "sheets|" + book),
              j.routine_of("copy_paste_flow", pair + book));
  }
  EXPECT_NE(j.routine_of("excel_sheet_rework", "sheets|Orders.xlsx"),
            j.routine_of("excel_sheet_rework", "sheets|Cash.xlsx"));
  for (const Unit& u : j.units) {
    if (u.type == "copy_paste_flow") {
      EXPECT_NE(j.routine_of("excel_sheet_rework", "sheets|Rates.xlsx"),
                j.routine_of("copy_paste_flow", u.key));
    }
  }
  // Each piece on its own days: the timesheets' 30 copies on 2 of 10 days are weekly work at
  // 15 a day seen, 2 minutes each; the orders' 60 are 6 a day, 1 minute each.
  const Unit& friday = j.unit("copy_paste_flow", pair + "Timesheets.xlsx");
  const Estimate weekly = estimate_of(pricing(), "copy_paste_flow", friday.members, m, 10);
  EXPECT_TRUE(weekly.weekly);
  EXPECT_NEAR(weekly.per_day, 3.0, 1e-9);
  EXPECT_NEAR(*weekly.minutes_each, 2.0, 1e-9);
  const Unit& orders = j.unit("copy_paste_flow", pair + "Orders.xlsx");
  const Estimate daily = estimate_of(pricing(), "copy_paste_flow", orders.members, m, 10);
  EXPECT_FALSE(daily.weekly);
  EXPECT_NEAR(daily.per_day, 6.0, 1e-9);
  EXPECT_NEAR(*daily.minutes_each, 1.0, 1e-9);
  // The copies no workbook holds enough of stay under the direction.
  const auto rest = std::find_if(j.units.begin(), j.units.end(), [](const Unit& u) {
    return u.key == "pair|Microsoft Excel|chrome";
  });
  ASSERT_NE(rest, j.units.end());
  EXPECT_NEAR(rest->per_day, 1.0, 1e-9);
}

TEST(RecommendRoutines, AnObjectsHourHoldsMostOfItsDaysAndRows) {
  struct Case {
    std::string what;
    std::vector<int> other_days;  // one row each, at an hour of its own after 09:00
    int hour;
  };
  // Always one row at 09:00 on each of days 0 to 5.
  const std::vector<Case> cases = {
      {"6 of 10 days and 6 of 12 rows at 09:00: exactly both shares", {6, 7, 8, 9, 6, 7}, 9},
      {"6 of 11 days at 09:00", {6, 7, 8, 9, 10, 7}, -1},
      {"worked all day: 6 of 13 rows at 09:00", {6, 7, 8, 9, 6, 7, 8}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Measures m;
    object_at(m, "Cash report.xlsx", 9, 6);
    Whereabouts& w = m.objects["Cash report.xlsx"];
    for (size_t r = 0; r < c.other_days.size(); ++r) {
      const int hour = 10 + static_cast<int>(r);
      w.hour_days[hour].insert(c.other_days[r]);
      w.days.insert(c.other_days[r]);
      ++w.hour_rows[hour];
      ++w.rows;
    }
    const Joining j({fact("excel_sheet_rework",
                          R"({"workbook_name": "Cash report.xlsx", "sheet_name": "Daily", )"
                          R"("visit_count": 30})")},
                    m, 10);
    EXPECT_EQ(j.units.front().hour, c.hour);
  }
}

TEST(RecommendRoutines, AFixedHourRoutineTakesOnlyAFewCopiesAtItsHour) {
  for (const auto& [per_day, joined] : {std::pair{6.0, true}, std::pair{6.1, false}}) {
    SCOPED_TRACE(per_day);
    Measures m;
    runs(m, {"SAP GUI", "Microsoft Excel", "Microsoft Outlook"}, 9, 10, 1);
    const Joining j(
        {fact(
             "daily_sequence",
             R"({"sequence": ["saplogon", "Microsoft Excel", "Microsoft Outlook"], "days_observed": 10})"),
         fact("copy_paste_flow",
              R"({"from_app": "saplogon", "to_app": "Microsoft Excel", "avg_times_per_day": )" +
                  core::format_real(per_day) + R"(, "days_active": 10, "peak_hour": 9})")},
        m, 10);
    EXPECT_EQ(
        j.routine_of("daily_sequence", "sequence") == j.routine_of("copy_paste_flow", "pair|"),
        joined);
  }
}

TEST(RecommendRoutines, NoiseStaysBelowTheFloor) {
  struct Case {
    std::string what;
    std::vector<PatternFact> facts;
    bool noise;
  };
  Measures m;
  // A sequence on 6 of 10 days at 09:00 is anchored; one that runs at every hour is not.
  runs(m, {"Microsoft Outlook", "Microsoft Excel", "Google Chrome"}, 9, 6, 1);
  runs(m, {"Microsoft Excel", "Microsoft Outlook", "Google Chrome"}, 9, 10, 1);
  for (int h = 10; h < 17; ++h)
    runs(m, {"Microsoft Excel", "Microsoft Outlook", "Google Chrome"}, h, 10, 1);
  chance_switching(m, 25);
  object_at(m, "Memo.docx", 9, 10);
  for (int h = 10; h < 17; ++h) m.objects["Memo.docx"].hour_rows[h] += 10;
  m.objects["Memo.docx"].rows += 70;
  auto flow = [](double per_day, const std::string& to = "Microsoft Outlook", int days = 5) {
    return fact("copy_paste_flow", R"({"from_app": "Microsoft Excel", "to_app": ")" + to +
                                       R"(", "avg_times_per_day": )" + core::format_real(per_day) +
                                       R"(, "days_active": )" + std::to_string(days) +
                                       R"(, "peak_hour": 11})");
  };
  const std::vector<Case> cases = {
      {"anchored on exactly 60% of the days",
       {fact(
           "daily_sequence",
           R"({"sequence": ["Microsoft Outlook", "Microsoft Excel", "Google Chrome"], "days_observed": 6})")},
       false},
      {"a chance sequence at every hour",
       {fact(
           "daily_sequence",
           R"({"sequence": ["Microsoft Excel", "Microsoft Outlook", "Google Chrome"], "days_observed": 10})")},
       true},
      // Nothing is measured of Word: no judgement of chance.
      {"copies exactly at the floor", {flow(4.0, "Microsoft Word")}, false},
      {"occasional copies", {flow(3.8, "Microsoft Word")}, true},
      {"occasional copies every day", {flow(1.9, "Microsoft Word", 10)}, true},
      // Excel and Outlook are switched between no more than by chance (see below).
      {"copies exactly at the floor of chance switching", {flow(10.0)}, false},
      {"fewer copies with chance switching", {flow(4.8)}, true},
      // Many copies on the few days they happen are weekly work.
      {"weekly copies exactly at the floor", {flow(5.0, "Microsoft Word", 2)}, false},
      {"fewer weekly copies", {flow(4.9, "Microsoft Word", 2)}, true},
      // Copies on most days are a routine however the two are switched between.
      {"fewer copies on exactly 60% of the days", {flow(4.9, "Microsoft Outlook", 6)}, false},
      {"switching by chance alone",
       {fact(
           "context_switching",
           R"({"app_a": "Microsoft Excel", "app_b": "Microsoft Outlook", "avg_switches_per_day": 20.0, "days_observed": 10})")},
       true},
      {"switching to and from a chat application, and a few copies",
       {fact(
            "context_switching",
            R"({"app_a": "Microsoft Excel", "app_b": "ms-teams", "avg_switches_per_day": 30.0, "days_observed": 10})"),
        flow(4.9, "ms-teams", 10)},
       true},
      {"short visits to a chat application",
       {fact(
           "short_frequent_task",
           R"({"app_name": "ms-teams", "avg_short_sessions_per_day": 30.0, "days_observed": 10})")},
       true},
      {"short visits to a browser",
       {fact(
           "short_frequent_task",
           R"({"app_name": "Google Chrome", "avg_short_sessions_per_day": 30.0, "days_observed": 10})")},
       false},
      // A weekly call sets work off in other applications; its own hour is no task to schedule.
      {"an hour in a call",
       {fact(
           "time_of_day_habit",
           R"({"app_name": "Zoom", "hour": 14, "hour_label": "14:00–15:00", "days_observed": 2, "avg_total_min": 40.0})")},
       true},
      {"a document worked at all hours with nothing around it",
       {fact("word_doc_revisit",
             R"({"document_name": "Memo.docx", "opens_per_day": 6.0, "days_observed": 10})")},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Joining j(c.facts, m, 10);
    EXPECT_EQ(j.units.front().noise, c.noise) << j.units.front().why;
  }
}

TEST(RecommendRoutines, HabitHoursCountOnlyWhenConcentrated) {
  // One row of 5.625 min: the usual hour is 5.625 / 9 = 0.625, so exactly 5 min above it.
  struct Case {
    double minutes;
    bool concentrated;
  };
  for (const Case c : {Case{5.625, true}, Case{5.6, false}, Case{30.0, true}}) {
    SCOPED_TRACE(c.minutes);
    const Joining j(
        {fact(
            "time_of_day_habit",
            R"({"app_name": "Microsoft Excel", "hour": 9, "hour_label": "09:00–10:00", "days_observed": 10, "avg_total_min": )" +
                core::format_real(c.minutes) + "}")},
        Measures{}, 10);
    EXPECT_EQ(!j.units.front().noise, c.concentrated);
    if (c.concentrated) {
      EXPECT_DOUBLE_EQ(*j.units.front().minutes_per_day, c.minutes - c.minutes / 9);
    }
  }
  // Two hours of one application: 30 min a day in all, a usual hour of 30 / 9. An hour of 10
  // min is exactly the concentration_factor times it, one of 9.9 (beside 20.1) just below.
  for (const Case c : {Case{10.0, true}, Case{9.9, false}}) {
    SCOPED_TRACE(c.minutes);
    const Joining j(
        {habit("Microsoft Excel", 14, c.minutes), habit("Microsoft Excel", 9, 30.0 - c.minutes)},
        Measures{}, 10);
    EXPECT_EQ(!j.units.front().noise, c.concentrated) << j.units.front().why;
    EXPECT_FALSE(j.units.back().noise);
  }
}

TEST(RecommendRoutines, AHabitAcrossAClockHourIsOneStretch) {
  // A check from 13:52 to 14:04 every day of 10: 8 minutes in the clock hour 13 and 4 in 14,
  // neither concentrated on its own. Beside it 3 minutes at each of eight other hours, and in
  // the second case 18 seconds a day more: 36 min a day in all puts the 12-minute stretch
  // exactly at the concentration_factor (12 × 9 = 3 × 36), 36.3 just below it.
  struct Case {
    double extra_seconds;
    bool concentrated;
  };
  for (const Case c : {Case{0.0, true}, Case{18.0, false}}) {
    SCOPED_TRACE(c.extra_seconds);
    Measures m;
    auto& minutes = m.active_by_minute["Google Chrome"];
    minutes.assign(MINUTES_PER_DAY, 0.0);
    for (int i = 13 * 60 + 52; i < 14 * 60 + 4; ++i) minutes[i] = 600.0;
    for (const int hour : {8, 9, 10, 11, 16, 17, 18, 19})
      for (int i = hour * 60; i < hour * 60 + 3; ++i) minutes[i] = 600.0;
    minutes[19 * 60 + 30] += c.extra_seconds * 10;
    const Joining j({habit("Google Chrome", 13, 8.0), habit("Google Chrome", 14, 4.0)}, m, 10);
    const Unit& first = j.units.front();
    const Unit& second = j.units.back();
    EXPECT_EQ(!first.noise, c.concentrated) << first.why;
    if (c.concentrated) {
      // 12 minutes less the usual hour of 36 / 9; the next hour is the same stretch.
      EXPECT_DOUBLE_EQ(*first.minutes_per_day, 8.0);
      EXPECT_TRUE(second.support);
      EXPECT_FALSE(second.minutes_per_day.has_value());
      EXPECT_EQ(j.routines.size(), 1u);
    }
  }
}

TEST(RecommendRoutines, ShortVisitsARoutineExplainsAreItsEvidence) {
  Measures m;
  const Joining j(
      {fact(
           "copy_paste_flow",
           R"({"from_app": "Microsoft Outlook", "to_app": "QBW32.EXE", "avg_times_per_day": 14.0, "days_active": 10})"),
       // Two short visits per transfer explain 28 a day: exactly half of 56.
       fact(
           "short_frequent_task",
           R"({"app_name": "Microsoft Outlook", "avg_short_sessions_per_day": 56.0, "days_observed": 10})"),
       fact(
           "short_frequent_task",
           R"({"app_name": "Google Chrome", "avg_short_sessions_per_day": 24.0, "days_observed": 10})"),
       fact(
           "short_frequent_task",
           R"({"app_name": "QBW32.EXE", "avg_short_sessions_per_day": 56.2, "days_observed": 10})")},
      m, 10);
  EXPECT_TRUE(j.unit("short_frequent_task", "short|Microsoft Outlook").support);
  EXPECT_EQ(j.routine_of("short_frequent_task", "short|Microsoft Outlook"),
            j.routine_of("copy_paste_flow", "pair|"));
  EXPECT_FALSE(j.unit("short_frequent_task", "short|Google Chrome").support);
  EXPECT_FALSE(j.unit("short_frequent_task", "short|QBW32.EXE").support);
  EXPECT_EQ(j.unit("copy_paste_flow", "pair|").apps,
            (std::vector<std::string>{"Microsoft Outlook", "QuickBooks"}));
}

TEST(RecommendPricing, MeasuredMinutesWeeklyWorkAndStatedDefaults) {
  Measures m;
  m.transfer[{"Microsoft Excel", "SAP GUI"}].add(90);
  m.transfer[{"Microsoft Excel", "SAP GUI"}].add(84);
  m.slide_visit["Weekly KPIs.pptx"].add(180);
  struct Case {
    PatternFact fact;
    double per_day;
    double minutes;
    bool weekly;
    bool measured;
  };
  const std::vector<Case> cases = {
      {fact("copy_paste_flow", kFlowIntoSap), 19.0, 1.45, false, true},
      {fact(
           "copy_paste_flow",
           R"({"from_app": "Microsoft Word", "to_app": "saplogon", "avg_times_per_day": 6.0, "days_active": 5})"),
       3.0, 1.0, false, false},
      // Seen on 3 of 10 days: exactly at the weekly share.
      {fact("powerpoint_slide_rework",
            R"({"presentation": "Weekly KPIs.pptx", "slide_number": 4, "visit_count": 21})"),
       2.1, 3.0, true, true},
      {fact("sap_tcode_loop",
            R"({"tcode": "VL01N", "avg_runs_per_day": 10.0, "days_observed": 4})"),
       4.0, 2.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fact.type);
    EngineInputs in;
    in.audit_days = 10;
    in.slide_days[{"Weekly KPIs.pptx", 4}] = 3;
    const Member member = *read_member(c.fact, in);
    const Estimate e = estimate_of(pricing(), c.fact.type, {&member}, m, 10);
    EXPECT_NEAR(e.per_day, c.per_day, 1e-9);
    EXPECT_NEAR(*e.minutes_each, c.minutes, 1e-9);
    EXPECT_EQ(e.weekly, c.weekly);
    EXPECT_EQ(!e.basis.empty(), c.measured);
  }
}

TEST(RecommendPricing, EachDirectionOfACopyPairCountsOnTheDaysItHappens) {
  // 10 a day on the 2 Fridays of 10 days, and 1 a day back on every day: 10 x 0.2 + 1 x 1.
  EngineInputs in;
  in.audit_days = 10;
  const Member friday = *read_member(
      fact(
          "copy_paste_flow",
          R"({"from_app": "Microsoft Excel", "to_app": "chrome", "avg_times_per_day": 10.0, "days_active": 2})"),
      in);
  const Member back = *read_member(
      fact(
          "copy_paste_flow",
          R"({"from_app": "chrome", "to_app": "Microsoft Excel", "avg_times_per_day": 1.0, "days_active": 10})"),
      in);
  const Estimate e = estimate_of(pricing(), "copy_paste_flow", {&friday, &back}, Measures{}, 10);
  EXPECT_NEAR(e.per_day, 3.0, 1e-9);
  EXPECT_FALSE(e.weekly);
}

TEST(RecommendPricing, WeeklyWorkIsShownPerWeekAndTheFactorsMultiplyOut) {
  EngineInputs in;
  in.audit_days = 10;
  in.slide_days[{"Weekly KPIs.pptx", 4}] = 2;
  in.measures.slide_visit["Weekly KPIs.pptx"].add(185);
  in.patterns = {
      fact("powerpoint_slide_rework",
           R"({"presentation": "Weekly KPIs.pptx", "slide_number": 4, "visit_count": 14})")};
  const ToolTable tools = load_tool_table(KORVEL_TOOL_TABLE);
  const EngineResult r = build_recommendations(in, tools, pricing(), {}, false);
  ASSERT_EQ(r.raised.size(), 1u);
  // 7 visits on each of 2 days in 10: 7 a week; 7 × 3.08 × 50% = 10.78.
  EXPECT_EQ(r.raised[0].arithmetic,
            "Estimated saving: 7.0 slide visits/week × 3.08 min each × 50% automatable ≈ 10.8 "
            "min/week, 2.2 min/day over a 5-day week.");
  EXPECT_EQ(r.raised[0].basis,
            "Minutes each: measured, the mean time on a slide of the deck per visit, counting only "
            "time someone was at the PC.");
  EXPECT_NE(
      r.raised[0].recommendation_text().find(r.raised[0].arithmetic + " " + r.raised[0].basis),
      std::string::npos);
  EXPECT_EQ(r.raised[0].time_saving_per_day, "2.2 min");
}

}  // namespace
}  // namespace korvel::recommend
