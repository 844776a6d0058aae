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

struct Joining {
  std::vector<Member> members;
  std::vector<Unit> units;
  std::vector<std::vector<size_t>> routines;

  Joining(const std::vector<PatternFact>& facts, const Measures& m, int audit_days) {
    EngineInputs in;
    in.audit_days = audit_days;
    for (const auto& f : facts) members.push_back(*read_member(f, in));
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

void object_at(Measures& m, const std::string& object, int hour, int days,
               const std::string& neighbour) {
  Whereabouts& w = m.objects[object];
  for (int d = 0; d < days; ++d) {
    w.hour_days[hour].insert(d);
    w.days.insert(d);
  }
  w.hour_rows[hour] += days;
  w.rows += days;
  if (!neighbour.empty()) w.neighbours[neighbour] += days;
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
  object_at(m, "Cash report.xlsx", 9, 10, "SAP GUI");
  object_at(m, "VA01", 11, 3, "Microsoft Excel");
  object_at(m, "Open orders.xlsx", 10, 3, "SAP GUI");
  m.objects["VA01"].hour_rows[14] += 20;  // spread over the day
  m.objects["VA01"].rows += 20;
  m.objects["Open orders.xlsx"].hour_rows[15] += 20;
  m.objects["Open orders.xlsx"].rows += 20;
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
    object_at(m, "Cash report.xlsx", 9, 6, "");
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
  object_at(m, "Memo.docx", 9, 10, "");
  for (int h = 10; h < 17; ++h) m.objects["Memo.docx"].hour_rows[h] += 10;
  m.objects["Memo.docx"].rows += 70;
  auto flow = [](double per_day, const std::string& to = "Microsoft Outlook") {
    return fact("copy_paste_flow", R"({"from_app": "Microsoft Excel", "to_app": ")" + to +
                                       R"(", "avg_times_per_day": )" + core::format_real(per_day) +
                                       R"(, "days_active": 10, "peak_hour": 11})");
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
      {"copies exactly at the floor", {flow(2.0, "Microsoft Word")}, false},
      {"occasional copies", {flow(1.9, "Microsoft Word")}, true},
      // Excel and Outlook are switched between no more than by chance (see below).
      {"copies exactly at the floor of chance switching", {flow(5.0)}, false},
      {"fewer copies with chance switching", {flow(4.9)}, true},
      {"switching by chance alone",
       {fact(
           "context_switching",
           R"({"app_a": "Microsoft Excel", "app_b": "Microsoft Outlook", "avg_switches_per_day": 20.0, "days_observed": 10})")},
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
    auto habit = [](int hour, double minutes) {
      return fact("time_of_day_habit", R"({"app_name": "Microsoft Excel", "hour": )" +
                                           std::to_string(hour) + R"(, "hour_label": "h)" +
                                           std::to_string(hour) +
                                           R"(", "days_observed": 10, "avg_total_min": )" +
                                           core::format_real(minutes) + "}");
    };
    const Joining j({habit(14, c.minutes), habit(9, 30.0 - c.minutes)}, Measures{}, 10);
    EXPECT_EQ(!j.units.front().noise, c.concentrated) << j.units.front().why;
    EXPECT_FALSE(j.units.back().noise);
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
