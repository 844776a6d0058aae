#include "dashboard/loaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "config/app_names.h"
#include "dashboard/pattern_style.h"
#include "fixture.h"
#include "store/activity.h"

namespace korvel::dashboard {
namespace {

using testing::ActivityDb;
using testing::TempDir;

class LoadersTest : public ::testing::Test {
 protected:
  TempDir dir;
  ActivityDb db{dir.path() / "korvel.db"};
  store::Connection conn() { return store::Connection(db.path()); }
};

TEST_F(LoadersTest, EmptyDatabaseHasNoDatesNoDaysAndNoEntries) {
  auto c = conn();
  const Stats s = load_stats(c);
  EXPECT_EQ(s.total_events, 0);
  EXPECT_EQ(s.unique_apps, 0);
  EXPECT_FALSE(s.first_date.has_value());
  EXPECT_FALSE(s.last_date.has_value());
  EXPECT_EQ(s.days, 0);
  EXPECT_EQ(s.answered_notes, 0);
  EXPECT_TRUE(load_app_usage(c).empty());
  EXPECT_TRUE(load_patterns(c).empty());
  EXPECT_TRUE(load_recommendations(c).empty());
  EXPECT_TRUE(load_discovery_notes(c).empty());
}

TEST_F(LoadersTest, StatsCountDaysInclusivelyAndAppsWithoutNoise) {
  db.event("2025-03-05T08:00:00", "mouse_click", "EXCEL.EXE");
  db.event("2025-03-03T23:50:00.250000", "app_focus", "excel");
  db.event("2025-03-04T10:00:00", "app_focus", "Excel");      // other spelling, other app
  db.event("2025-03-04T10:00:01", "app_focus", "svchost");    // noise
  db.event("2025-03-04T10:00:02", "app_focus", "CSRSS");      // noise once lower-cased
  db.event("2025-03-04T10:00:03", "app_focus", "taskhostw");  // noise for others, not here
  db.event("2025-03-04T10:00:04", "typing", store::Value{});
  db.pattern("daily_sequence", "x", 0.9);
  db.pattern("daily_sequence", "y", 0.1);
  db.recommendation("daily_sequence", "Do it.", "Low", "Tool", "5 min", 1.0);
  db.note("Q1", "A1");
  db.note("Q2", "");
  db.note("Q3", store::Value{});

  auto c = conn();
  const Stats s = load_stats(c);
  EXPECT_EQ(s.total_events, 7);
  EXPECT_EQ(s.unique_apps, 4);  // EXCEL.EXE, excel, Excel, taskhostw
  EXPECT_EQ(s.first_date, "2025-03-03");
  EXPECT_EQ(s.last_date, "2025-03-05");
  EXPECT_EQ(s.days, 3);
  EXPECT_EQ(s.pattern_count, 2);
  EXPECT_EQ(s.rec_count, 1);
  EXPECT_EQ(s.answered_notes, 1);
}

TEST_F(LoadersTest, SingleDayCountsAsOneDay) {
  db.event("2025-03-03T09:00:00", "app_focus", "excel");
  db.event("2025-03-03T17:00:00", "app_focus", "excel");
  auto c = conn();
  EXPECT_EQ(load_stats(c).days, 1);
}

TEST_F(LoadersTest, FirstTimestampThatIsNotADateStopsTheLoad) {
  db.event("03/05/2025 08:00", "app_focus", "excel");
  db.event("2025-03-05T09:00:00", "app_focus", "excel");
  auto c = conn();
  EXPECT_THROW(load_stats(c), std::runtime_error);
}

TEST(LoadersMissingTables, RequiredTablesMissingThrowAndDiscoveryIsOptional) {
  TempDir dir;
  ActivityDb db(dir.path() / "a.db", /*with_recommendations=*/false, /*with_discovery=*/false);
  store::Connection c(db.path());
  EXPECT_THROW(load_stats(c), store::DbError);
  EXPECT_THROW(load_recommendations(c), store::DbError);
  EXPECT_TRUE(load_discovery_notes(c).empty());

  store::execute(db.path(),
                 "CREATE TABLE recommendations (pattern_type TEXT, "
                 "tool_suggestion, time_saving_per_day, complexity, recommendation, "
                 "priority_score, generated_at)");
  store::Connection c2(db.path());
  EXPECT_EQ(load_stats(c2).answered_notes, 0);

  store::execute(db.path(), "DROP TABLE patterns");
  store::Connection c3(db.path());
  EXPECT_THROW(load_stats(c3), store::DbError);
  EXPECT_THROW(load_patterns(c3), store::DbError);
}

TEST(LoadersMissingTables, DiscoveryTableWithoutAnswerColumnGivesNothing) {
  TempDir dir;
  ActivityDb db(dir.path() / "a.db", true, /*with_discovery=*/false);
  store::execute(db.path(), "CREATE TABLE discovery_notes (question TEXT)");
  store::Connection c(db.path());
  EXPECT_EQ(load_stats(c).answered_notes, 0);
  EXPECT_TRUE(load_discovery_notes(c).empty());
}

TEST_F(LoadersTest, AppUsageGroupsByDisplayNameAndSkipsNoiseLongGapsAndBadTimes) {
  db.focus("2025-03-03T09:00:00", "teams");                   // 10 min -> Microsoft Teams
  db.focus("2025-03-03T09:10:00", "ms-teams");                // 5 min  -> Microsoft Teams
  db.focus("2025-03-03T09:15:00", "svchost");                 // noise: its 3 min go nowhere
  db.focus("2025-03-03T09:18:00", "EXCEL.EXE");               // 61 min: too long
  db.focus("2025-03-03T10:19:00", "EXCEL.EXE");               // 0 min: not counted
  db.focus("2025-03-03T10:19:00", "olk");                     // 2.5 min -> Outlook
  db.focus("2025-03-03T10:21:30", "Claude");                  // next does not parse: no time
  db.focus("2025-03-03T10:21:40 later", "chrome");            // does not parse: no time
  db.event("2025-03-03T09:12:00", "mouse_click", "notepad");  // not a focus event
  db.focus("2025-03-03T10:21:45", store::Value{});            // null name: Unknown, 0.25 min
  db.focus("2025-03-03T10:22:00", "MyTool");                  // next does not parse: no time
  db.focus("yesterday", "MyTool");

  auto c = conn();
  const auto usage = load_app_usage(c);
  ASSERT_EQ(usage.size(), 3u);
  EXPECT_EQ(usage[0].name, "Microsoft Teams");
  EXPECT_DOUBLE_EQ(usage[0].mins, 15.0);
  EXPECT_EQ(usage[1].name, "Outlook");
  EXPECT_DOUBLE_EQ(usage[1].mins, 2.5);
  EXPECT_EQ(usage[2].name, "Unknown");
  EXPECT_DOUBLE_EQ(usage[2].mins, 0.2);  // 0.25 rounds half to even
}

TEST_F(LoadersTest, AppUsageComparesZonedTimesOnlyWithZonedTimes) {
  db.focus("2025-03-03T09:00:00+01:00", "EXCEL.EXE");  // 10 min to the next instant
  db.focus("2025-03-03T09:10:00+01:00", "olk");        // next has no zone: no time
  db.focus("2025-03-03T09:20:00", "chrome");           // 5 min
  db.focus("2025-03-03T09:25:00", "teams");
  auto c = conn();
  const auto usage = load_app_usage(c);
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].name, "Microsoft Excel");
  EXPECT_DOUBLE_EQ(usage[0].mins, 10.0);
  EXPECT_EQ(usage[1].name, "Google Chrome");
  EXPECT_DOUBLE_EQ(usage[1].mins, 5.0);
}

TEST_F(LoadersTest, AppUsageRanksByMinutesKeepsFirstGainedOrderOnTiesAndCuts) {
  // Fifteen apps; ties between "app_b" and "app_a" keep the order time was first gained.
  const char* apps[] = {"app_b", "app_a", "app_c", "app_d", "app_e", "app_f", "app_g", "app_h",
                        "app_i", "app_j", "app_k", "app_l", "app_m", "app_n", "app_o"};
  int minute = 0;
  for (int i = 0; i < 15; ++i) {
    char ts[32];
    std::snprintf(ts, sizeof ts, "2025-03-03T%02d:%02d:00", 8 + minute / 60, minute % 60);
    db.focus(ts, apps[i]);
    minute += i < 2 ? 30 : 20 - i;  // app_b and app_a 30 min each, then 18, 17, ...
  }
  db.focus("2025-03-03T23:00:00", "end");

  auto c = conn();
  auto usage = load_app_usage(c);
  ASSERT_EQ(usage.size(), 13u);
  EXPECT_EQ(usage[0].name, "app_b");
  EXPECT_EQ(usage[1].name, "app_a");
  EXPECT_EQ(usage[2].name, "app_c");
  EXPECT_EQ(usage[12].name, "app_m");
  EXPECT_EQ(load_app_usage(c, 2).size(), 2u);
}

// The report reads `events` once; each figure must be what its own query gives. Names compare
// byte for byte and fold only ASCII letters for the noise test, as SQL's LOWER() does, so the
// Kelvin sign in "LOC\u212AAPP" keeps it out of the noise set.
TEST_F(LoadersTest, OnePassOverEventsGivesWhatEachQueryGives) {
  db.focus("2025-03-03T09:00:00", "EXCEL.EXE");
  db.event("2025-03-03T09:01:00", "mouse_click", "EXCEL.EXE");
  db.focus("2025-03-03T09:10:00+01:00", "excel");
  db.focus("2025-03-03T09:12:00", "CSRSS");
  db.focus("2025-03-03T09:14:00", "LOC\u212AAPP");
  db.focus("2025-03-03T09:15:00", "LockApp");
  db.event("2025-03-02T23:59:59.5", "typing", store::Value{});
  db.focus("2025-03-03T09:20:00", "");
  db.focus("2025-03-03T09:25:00", store::Value{});
  db.focus("2025-03-03T09:24:00", "olk");  // out of id order
  db.event("2025-03-04T07:00:00", "clipboard", "Zo\u00eb");
  db.focus("2025-03-04T07:05:00", "ms-teams");
  db.focus("2025-03-04T07:30:00", "teams");

  auto c = conn();
  const EventsPass pass = read_events(c);
  auto scalar = [&](const char* sql) {
    auto stmt = c.prepare(sql);
    stmt.bind_all({});
    EXPECT_TRUE(stmt.step());
    return stmt.column_value(0);
  };
  EXPECT_EQ(store::Value(pass.total_events), scalar("SELECT COUNT(*) FROM events"));
  std::string noise_list;
  for (const auto& name : config::dashboard_noise_apps()) {
    noise_list += (noise_list.empty() ? "'" : ", '") + name + "'";
  }
  const std::string distinct =
      "SELECT COUNT(DISTINCT app_name) FROM events WHERE app_name IS NOT NULL AND "
      "LOWER(app_name) NOT IN (" +
      noise_list + ")";
  EXPECT_EQ(store::Value(pass.unique_apps), scalar(distinct.c_str()));
  EXPECT_EQ(pass.unique_apps, 8);  // EXCEL.EXE, excel, LOC\u212AAPP, "", olk, Zoë, ms-teams, teams
  EXPECT_EQ(pass.span.first, store::event_date_span(c).first);
  EXPECT_EQ(pass.span.last, store::event_date_span(c).last);
  EXPECT_EQ(pass.span.first, "2025-03-02T23:59:59.5");

  const store::FocusDwell alone =
      store::focus_dwell(c, {config::dashboard_noise_apps(), &config::dashboard_app_names(),
                             store::ZoneRule::kMatchingOffsetsOnly});
  EXPECT_EQ(pass.dwell.focus_events, alone.focus_events);
  EXPECT_DOUBLE_EQ(pass.dwell.total_minutes, alone.total_minutes);
  ASSERT_EQ(pass.dwell.apps.size(), alone.apps.size());
  for (size_t i = 0; i < alone.apps.size(); ++i) {
    EXPECT_EQ(pass.dwell.apps[i].name, alone.apps[i].name);
    EXPECT_DOUBLE_EQ(pass.dwell.apps[i].minutes, alone.apps[i].minutes);
  }
  EXPECT_FALSE(alone.apps.empty());

  const Stats together = load_stats(c, pass);
  const Stats apart = load_stats(c);
  EXPECT_EQ(together.unique_apps, apart.unique_apps);
  EXPECT_EQ(together.days, 3);
  const auto usage = app_usage(pass.dwell);
  const auto usage_apart = load_app_usage(c);
  ASSERT_EQ(usage.size(), usage_apart.size());
  for (size_t i = 0; i < usage.size(); ++i) EXPECT_EQ(usage[i].name, usage_apart[i].name);
}

TEST_F(LoadersTest, PatternsFromConfidenceThresholdHighestFirst) {
  db.pattern("copy_paste_flow", "just below", 0.549);
  db.pattern("sap_tcode_loop", "at threshold", 0.55);
  db.pattern("daily_sequence", "high", 0.93);
  auto c = conn();
  const auto patterns = load_patterns(c);
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[0].desc, "high");
  EXPECT_EQ(patterns[0].cls, "seq");
  EXPECT_EQ(patterns[0].bc, "b-seq");
  EXPECT_EQ(patterns[0].badge, "Daily Sequence");
  EXPECT_EQ(patterns[1].desc, "at threshold");
  EXPECT_EQ(patterns[1].cls, "ctx");
  EXPECT_EQ(patterns[1].bc, "b-ctx");
  EXPECT_EQ(patterns[1].badge, "Sap Tcode Loop");
  ASSERT_EQ(patterns[1].meta.size(), 1u);
  EXPECT_EQ(patterns[1].meta[0].v, "55%");
  EXPECT_EQ(patterns[1].meta[0].l, "confidence");
  EXPECT_EQ(load_patterns(c, 0.55, 1).size(), 1u);
}

std::string facts_text(const std::vector<Fact>& facts) {
  std::string out;
  for (const auto& f : facts) out += (out.empty() ? "" : " | ") + f.v + " " + f.l;
  return out;
}

TEST(PatternFacts, DetailKeysInFixedOrderThenConfidence) {
  struct Case {
    const char* detail;
    double confidence;
    const char* facts;
  } cases[] = {
      {R"({"occurrences": 14, "avg_duration_minutes": 3.25})", 0.8,
       "14 occurrences | 3.2m avg duration | 80% confidence"},
      {R"({"sessions_per_day": 2.35, "days_observed": 5, "avg_switches_per_day": 40,
           "app_count": 3, "occurrences": 12.0, "avg_duration_minutes": 7})",
       0.625,
       "3 apps involved | 40 switches/day | 12.0 occurrences | 7m avg duration | "
       "5 days observed | 2.4 sessions/day | 62% confidence"},
      {R"({"app_count": "3", "occurrences": true, "days_observed": null})", 0.555,
       "3 apps involved | True occurrences | None days observed | 56% confidence"},
      // A value that cannot be rounded ends the detail; the facts before it stay.
      {R"({"app_count": 2, "avg_switches_per_day": "many", "occurrences": 9})", 0.7,
       "2 apps involved | 70% confidence"},
      {R"({"occurrences": 4})", 0.125, "4 occurrences | 12% confidence"},
      {"not json", 0.9, "90% confidence"},
      {"[1, 2]", 0.9, "90% confidence"},
      {"", 1.0, "100% confidence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(facts_text(pattern_facts(c.detail, c.confidence)), c.facts) << c.detail;
  }
}

TEST(PatternStyle, KnownTypesUseTheTableOthersAreTitleCasedCtx) {
  struct Case {
    const char* type;
    PatternStyle style;
  } cases[] = {
      {"copy_paste_flow", {"ctx", "b-ctx", "Copy-Paste Flow"}},
      {"short_frequent_task", {"sft", "b-sft", "High-Frequency Short Task"}},
      {"time_of_day_habit", {"hab", "b-hab", "Time Habit"}},
      {"excel_clipboard_activity", {"seq", "b-seq", "Excel: Clipboard"}},
      {"excel_time_locked", {"hab", "b-hab", "Excel: Time Habit"}},
      {"sap_tcode_loop", {"ctx", "b-ctx", "Sap Tcode Loop"}},
      {"meeting_overload", {"ctx", "b-ctx", "Meeting Overload"}},
      {"excel_sheet_rework", {"ctx", "b-ctx", "Excel Sheet Rework"}},
      {"QUICKBOOKS_module2thrash", {"ctx", "b-ctx", "Quickbooks Module2Thrash"}},
      {"", {"ctx", "b-ctx", ""}},
  };
  EXPECT_EQ(pattern_style_table().size(), 11u);
  for (const auto& c : cases) EXPECT_EQ(get_pattern_style(c.type), c.style) << c.type;
}

TEST_F(LoadersTest, RecommendationsBuildTheirEntries) {
  const std::string long_text(75, 'x');
  db.recommendation("copy_paste_flow", "Automate the export. Then schedule it.", "high - needs IT",
                    "Power Automate", "25 min", 9.0);
  db.recommendation("sap_tcode_loop", long_text, store::Value{}, "", 0, 8.0);
  db.recommendation("daily_sequence", "", "   ", store::Value{}, "0.0", 7.0);
  db.recommendation("daily_sequence", store::Value{}, "LOW effort", "Script", 12.5, 6.0);
  db.recommendation("context_switching", "Consolidate dashboards — one view.", "médium", "BI", "",
                    5.0);

  auto c = conn();
  const auto recs = load_recommendations(c);
  ASSERT_EQ(recs.size(), 5u);
  struct Expect {
    const char* title;
    const char* ptype;
    const char* cx;
    const char* tool;
    core::Json saving;
    const char* desc;
  } expected[] = {
      {"Automate the export", "Copy Paste Flow", "High", "Power Automate", "25 min",
       "Automate the export. Then schedule it."},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Sap Tcode Loop",
       "Medium", "—", "—", nullptr},
      {"", "Daily Sequence", "Medium", "—", "—", "—"},
      {"", "Daily Sequence", "Low", "Script", 12.5, "—"},
      {"Consolidate dashboards — one view", "Context Switching", "Médium", "BI", "—",
       "Consolidate dashboards — one view."},
  };
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].title, expected[i].title);
    EXPECT_EQ(recs[i].title.size(), std::string(expected[i].title).size());
    EXPECT_EQ(recs[i].ptype, expected[i].ptype);
    EXPECT_EQ(recs[i].cx, expected[i].cx);
    EXPECT_EQ(recs[i].tool, expected[i].tool);
    EXPECT_EQ(recs[i].saving, expected[i].saving);
    EXPECT_EQ(recs[i].desc, expected[i].desc ? expected[i].desc : long_text);
  }
  EXPECT_EQ(recs[1].title.size(), 70u);
}

TEST_F(LoadersTest, RecommendationsOrderByPriorityThenNewestAndStopAtLimit) {
  for (int i = 0; i < 17; ++i) {
    db.recommendation("daily_sequence", "Rec " + std::to_string(i), "Low", "T", "1 min",
                      i % 2 == 0 ? 5.0 : 1.0,
                      "2025-03-0" + std::to_string(1 + i % 9) + "T00:00:00");
  }
  db.recommendation("daily_sequence", "Top", "Low", "T", "1 min", 99.0);
  auto c = conn();
  const auto recs = load_recommendations(c);
  ASSERT_EQ(recs.size(), 15u);
  EXPECT_EQ(recs[0].title, "Top");
  EXPECT_EQ(recs[1].title, "Rec 8");   // priority 5, generated 2025-03-09
  EXPECT_EQ(recs[2].title, "Rec 16");  // priority 5, generated 2025-03-08
  EXPECT_EQ(load_recommendations(c, 3).size(), 3u);
}

TEST_F(LoadersTest, DiscoveryNotesKeepAnsweredRowsInTableOrder) {
  db.note("Which report takes longest?", "The Monday pack — about 2 hours.");
  db.note("Unanswered?", "");
  db.note("Also unanswered?", store::Value{});
  db.note("Who receives it?", "Finance");
  auto c = conn();
  const auto notes = load_discovery_notes(c);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].q, "Which report takes longest?");
  EXPECT_EQ(notes[0].a, "The Monday pack — about 2 hours.");
  EXPECT_EQ(notes[1].q, "Who receives it?");
}

TEST(ClientContext, DefaultsAndAuditWeekFromSettings) {
  TempDir dir;
  testing::clear_profile_environment();
  {
    const auto ctx = load_client_context(config::Settings::load_from(dir.path()));
    EXPECT_EQ(ctx.name, "Unknown Client");
    EXPECT_EQ(ctx.industry, "—");
    EXPECT_EQ(ctx.role, "—");
    EXPECT_EQ(ctx.tools, "—");
    EXPECT_EQ(ctx.tasks, "—");
    EXPECT_EQ(ctx.company, "—");
    EXPECT_EQ(ctx.audit_week, 1);
  }
  struct Case {
    const char* mode;
    int week;
  } cases[] = {{"initial", 1}, {"deepdive", 2}, {"Initial", 2}, {"review", 2}};
  for (const auto& c : cases) {
    std::ofstream(dir.path() / "config.ini")
        << "[client]\nNAME = Acme Ltd\nINDUSTRY = Logistics\nSTAFF_ROLE = Analyst\n"
           "TOOLS_USED = Excel, SAP\nMAIN_TASKS = Reporting\nCOMPANY_SIZE = 50-200\n"
           "AUDIT_MODE = "
        << c.mode << "\n";
    const auto ctx = load_client_context(config::Settings::load_from(dir.path()));
    EXPECT_EQ(ctx.audit_week, c.week) << c.mode;
    EXPECT_EQ(ctx.name, "Acme Ltd");
    EXPECT_EQ(ctx.industry, "Logistics");
    EXPECT_EQ(ctx.role, "Analyst");
    EXPECT_EQ(ctx.tools, "Excel, SAP");
    EXPECT_EQ(ctx.tasks, "Reporting");
    EXPECT_EQ(ctx.company, "50-200");
  }
}

}  // namespace
}  // namespace korvel::dashboard
