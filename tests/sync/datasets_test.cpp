#include "sync/datasets.h"

#include <gmock/gmock.h>

#include "sync/title.h"
#include "sync_fixture.h"

namespace korvel::sync {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DatasetsTest : public SyncFixture {};

core::Json rows_of(const core::Json& push) { return push["rows"]; }

TEST_F(DatasetsTest, AppUsageCreditsGapsUnderAnHourToTheEarlierApp) {
  focus("2025-03-03T09:00:00", "EXCEL.EXE");
  focus("2025-03-03T09:10:00", "EXCEL.EXE");
  focus("2025-03-03T10:30:00", "EXCEL.EXE");  // 80 minutes later: that gap is dropped
  EXPECT_TRUE(sync_app_usage(agent()));
  const auto sent = pushes("app_usage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["delete_first"], true);
  EXPECT_EQ(core::dumps(rows_of(sent[0])),
            R"([{"client_key": "acme", "app_name": "Microsoft Excel", "minutes": 10, )"
            R"("synced_at": "2025-03-03T12:00:00+00:00"}])");
  EXPECT_THAT(output_lines(),
              ElementsAre("  Syncing app usage...", "    ✓ 1 app usage rows synced"));
}

TEST_F(DatasetsTest, AppUsageGroupsByRawNameEvenWhenDisplayNamesMatch) {
  focus("2025-03-03T08:40:00", "dwm");  // noise earns nothing
  focus("2025-03-03T09:00:00", "teams");
  focus("2025-03-03T09:20:00", "ms-teams");
  focus("2025-03-03T09:30:00.500000", "teams");
  focus("2025-03-03T09:30:30", "chrome.exe");  // its only gap does not parse
  focus("not a time", "teams");
  EXPECT_TRUE(sync_app_usage(agent()));
  const core::Json rows = rows_of(pushes("app_usage").at(0));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["app_name"], "Microsoft Teams");
  EXPECT_EQ(rows[0]["minutes"], 20);
  EXPECT_EQ(rows[1]["app_name"], "Microsoft Teams");
  EXPECT_EQ(rows[1]["minutes"], 10);
}

TEST_F(DatasetsTest, DoNotTrackFilterRunsAfterTheTop15Cut) {
  // app00 has the most time, app15 the least: app15 falls outside the top 15.
  int minute = 0;
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "app%02d", i);
    char ts[32];
    std::snprintf(ts, sizeof ts, "2025-03-03T%02d:%02d:00", 6 + minute / 60, minute % 60);
    focus(ts, name);
    minute += 40 - i;
  }
  char end[32];
  std::snprintf(end, sizeof end, "2025-03-03T%02d:%02d:00", 6 + minute / 60, minute % 60);
  focus(end, "app99");
  create_deep_dive_config();
  sql("INSERT INTO deep_dive_config (app_name, do_not_track) VALUES ('app03', 1), ('app15', 1), "
      "('app07', 0)");
  EXPECT_TRUE(sync_app_usage(agent()));
  const core::Json rows = rows_of(pushes("app_usage").at(0));
  EXPECT_EQ(rows.size(), 14u);
  for (const auto& row : rows) {
    EXPECT_NE(row["app_name"], "app03");
    EXPECT_NE(row["app_name"], "app15");
  }
  EXPECT_THAT(output_lines(),
              Contains("    DD-DNT filter: 1 app(s) excluded (2 ignored app(s) configured)"));
}

TEST_F(DatasetsTest, AppUsageWithoutFocusSendsNothingButAllFilteredClearsTheRemoteRows) {
  event("2025-03-03T09:00:00", "mouse_click", "EXCEL.EXE");
  EXPECT_TRUE(sync_app_usage(agent()));
  EXPECT_TRUE(pushes().empty());
  EXPECT_THAT(output_lines(), ElementsAre("  Syncing app usage...", "    No app usage data."));

  focus("2025-03-03T09:00:00", "EXCEL.EXE");
  focus("2025-03-03T09:05:00", "EXCEL.EXE");
  create_deep_dive_config();
  sql("INSERT INTO deep_dive_config (app_name, do_not_track) VALUES ('Microsoft Excel', 1)");
  EXPECT_TRUE(sync_app_usage(agent()));
  const auto sent = pushes("app_usage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["rows"], core::Json::array());
  EXPECT_EQ(sent[0]["delete_first"], true);
}

TEST_F(DatasetsTest, ClientProfileCountsMonitoredDaysAndActiveHours) {
  struct Case {
    const char* name;
    std::optional<std::string> first, last;
    double active_mins;
    std::int64_t days;
    core::Json hours;
  };
  const std::vector<Case> cases = {
      {"no events", std::nullopt, std::nullopt, 0.0, 0, 0},
      {"one day", "2025-03-03T08:00:00", "2025-03-03T17:00:00.250000", 90.0, 1, 1.5},
      {"three days", "2025-03-01T08:00:00", "2025-03-03T09:00:00", 125.0, 3, 0.7},
      {"unparsable", "yesterday", "2025-03-03T09:00:00", 30.0, 1, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalStats stats;
    stats.date_range_first = c.first;
    stats.date_range_last = c.last;
    stats.total_active_mins = c.active_mins;
    const core::Json row = client_profile_row(agent(), stats);
    EXPECT_EQ(row["days_monitored"], c.days);
    EXPECT_EQ(core::dumps(row["active_hours_per_day"]), core::dumps(c.hours));
  }
}

TEST_F(DatasetsTest, ClientProfileRowAndLines) {
  LocalStats stats;
  stats.total_events = 120;
  stats.unique_apps = 4;
  stats.pattern_count = 3;
  stats.answered_notes = 2;
  stats.date_range_first = "2025-03-03T08:00:00";
  stats.date_range_last = "2025-03-03T17:00:00";
  stats.total_active_mins = 240.0;
  stats.update_available = true;
  config_.audit_mode = "deep_dive";
  EXPECT_TRUE(sync_client_profile(agent(), stats));
  const auto sent = pushes("clients");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["delete_first"], false);
  EXPECT_EQ(
      core::dumps(sent[0]["rows"]),
      R"([{"client_key": "acme", "client_name": "Acme Ltd", "industry": "Finance", )"
      R"("staff_role": "Clerk", "company_size": "50", "tools_used": "Excel", )"
      R"("main_tasks": "Invoices", "role_description": "Accounts payable", "audit_week": 1, )"
      R"("last_synced": "2025-03-03T12:00:00+00:00", "total_events": 120, "unique_apps": 4, )"
      R"("pattern_count": 3, "answered_notes": 2, "date_range_first": "2025-03-03T08:00:00", )"
      R"("date_range_last": "2025-03-03T17:00:00", "days_monitored": 1, )"
      R"("active_hours_per_day": 4.0, "events_captured": 120, "app_version": "3.0.0"}])");
  EXPECT_THAT(output_lines(),
              ElementsAre("  Syncing client profile...",
                          "    ✓ Client profile synced (v3.0.0, update available)"));

  for (const auto& [mode, week] : std::vector<std::pair<std::string, int>>{
           {"deepdive", 2}, {"initial", 1}, {"Deepdive", 1}, {"", 1}}) {
    config_.audit_mode = mode;
    agent_.reset();
    EXPECT_EQ(client_profile_row(agent(), stats)["audit_week"], week) << mode;
  }
}

TEST_F(DatasetsTest, ClientProfileFailureLineCarriesTheError) {
  set_handler([](const ReceivedRequest&) { return Reply::json(500, "boom"); });
  EXPECT_FALSE(sync_client_profile(agent(), LocalStats{}));
  EXPECT_THAT(output_lines(), Contains("    ✗ Client profile failed: HTTP 500: boom"));
}

TEST(DeriveTitleTest, TakesTheFirstPhraseOrCutsAtAWordBoundary) {
  const std::string long_words =
      "Reconcile supplier statements against the ledger every morning before the team "
      "starts approving invoices and chasing the missing purchase orders again";
  const std::string long_word(150, 'x');
  const std::string short_head = "Short " + std::string(120, 'y');
  struct Case {
    std::string description, recommendation;
    std::int64_t rowid;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"Copy data from Excel to Outlook \u2014 14 times a day", "", 1,
       "Copy data from Excel to Outlook"},
      {"", "", 12, "rec-12"},
      {"   ", "Use a macro", 5, "rec-5"},
      {"", "Automate the report. It takes an hour", 3, "Automate the report"},
      {"  Weekly export (SAP to Excel)", "x", 4, "Weekly export"},
      {". Leading separator", "", 6, ". Leading separator"},
      {long_words, "", 7,
       "Reconcile supplier statements against the ledger every morning before the team starts "
       "approving"},
      {long_word, "", 8, std::string(100, 'x')},
      {short_head, "", 9, short_head.substr(0, 100)},
      {std::string(60, 'a') + " b, c; " + std::string(60, 'd'), "", 10,
       std::string(60, 'a') + " b, c"},
      {std::string(60, 'a') + " b \u2014; " + std::string(60, 'd'), "", 11,
       std::string(60, 'a') + " b"},
      {"\u00e9" + std::string(120, 'e'), "", 12, "\u00e9" + std::string(99, 'e')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_title(c.description, c.recommendation, c.rowid), c.title) << c.description;
  }
}

TEST_F(DatasetsTest, DeepDiveConfigPushUsesFlagsAndUnknownModule) {
  EXPECT_TRUE(sync_deep_dive_config(agent()));
  EXPECT_THAT(output_lines(), ElementsAre("  Syncing deep dive config...",
                                          "    deep_dive_config table not found — skipping."));
  create_deep_dive_config();
  sql("INSERT INTO deep_dive_config VALUES ('EXCEL.EXE', 1, NULL, '', '2025-01-01', NULL), "
      "('Zoom', 0, 1, 'zoom', NULL, '2025-02-02')");
  EXPECT_TRUE(sync_deep_dive_config(agent()));
  const auto seen = requests_to("/rest/v1/deep_dive_config");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/rest/v1/deep_dive_config?on_conflict=client_key,app_name");
  EXPECT_EQ(seen[0].body,
            R"([{"client_key": "acme", "app_name": "EXCEL.EXE", "enabled": true, )"
            R"("do_not_track": false, "module": "unknown", "enabled_at": "2025-01-01", )"
            R"("dnt_at": null, "synced_at": "2025-03-03T12:00:00+00:00"}, )"
            R"({"client_key": "acme", "app_name": "Zoom", "enabled": false, "do_not_track": true, )"
            R"("module": "zoom", "enabled_at": null, "dnt_at": "2025-02-02", )"
            R"("synced_at": "2025-03-03T12:00:00+00:00"}])");
  EXPECT_THAT(output_lines(), Contains("    ✓ 2 deep dive config rows synced"));
}

TEST_F(DatasetsTest, PullAppliesServerSwitchesInOneTransaction) {
  create_deep_dive_config();
  sql("INSERT INTO deep_dive_config VALUES ('EXCEL.EXE', 1, 0, 'excel', NULL, NULL), "
      "('LOCAL.EXE', 1, 0, 'local', NULL, NULL)");
  set_handler([](const ReceivedRequest& r) -> std::optional<Reply> {
    if (r.method != "GET") return std::nullopt;
    return Reply::json(200,
                       R"([{"app_name": "EXCEL.EXE", "enabled": false, "do_not_track": true, )"
                       R"("module": null, "enabled_at": null, "dnt_at": "2025-03-01T10:00:00"}, )"
                       R"({"app_name": "Teams", "enabled": true, "do_not_track": false, )"
                       R"("module": "teams", "enabled_at": "2025-03-02", "dnt_at": null}])");
  });
  pull_deep_dive_config(agent());
  EXPECT_EQ(requests_to("/rest/v1/deep_dive_config")[0].target,
            "/rest/v1/deep_dive_config?client_key=eq.acme&select=app_name,enabled,do_not_track,"
            "module,enabled_at,dnt_at");
  const auto rows = agent().transport().load_local(
      "SELECT app_name, enabled, do_not_track, module, enabled_at, dnt_at FROM deep_dive_config "
      "ORDER BY app_name");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(core::dumps(rows[0]),
            R"({"app_name": "EXCEL.EXE", "enabled": 0, "do_not_track": 1, "module": "unknown", )"
            R"("enabled_at": null, "dnt_at": "2025-03-01T10:00:00"})");
  EXPECT_EQ(rows[1]["module"], "local");
  EXPECT_EQ(rows[2]["app_name"], "Teams");
  EXPECT_THAT(output_lines(), ElementsAre("  Pulling Do Not Monitor config from Supabase...",
                                          "    ✓ 2 app configs applied (1 Do Not Monitor)"));
}

TEST_F(DatasetsTest, PullKeepsLocalSettingsOnTroubleAndFailsOnlyOnNonJson) {
  create_deep_dive_config();
  sql("INSERT INTO deep_dive_config VALUES ('EXCEL.EXE', 1, 0, 'excel', NULL, NULL)");
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"server error", 500, "{}", "    Supabase returned 500 — using local settings."},
      {"nothing there", 200, "[]", "    No Do Not Monitor settings found in Supabase."},
      {"row without app_name", 200,
       R"([{"app_name": "Zoom", "do_not_track": true}, {"do_not_track": true}])",
       "    Could not write DD config to local DB: a pulled row has no app_name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    set_handler([&](const ReceivedRequest&) { return Reply::json(c.status, c.body); });
    pull_deep_dive_config(agent());
    EXPECT_THAT(output_lines(), Contains(c.line));
    EXPECT_EQ(agent().transport().load_local("SELECT * FROM deep_dive_config").size(), 1u);
  }
  set_handler([](const ReceivedRequest&) { return Reply::json(200, "<html>"); });
  EXPECT_THROW(pull_deep_dive_config(agent()), SyncError);

  testing::RefusingPort refusing;
  config_.supabase_url = "http://127.0.0.1:" + std::to_string(refusing.port());
  agent_.reset();
  out_.str("");
  pull_deep_dive_config(agent());
  EXPECT_THAT(output(),
              HasSubstr("    Could not reach Supabase for DD config: connection refused"));
  EXPECT_THAT(output(), HasSubstr(" — using local settings.\n"));

  std::filesystem::remove(home_ / "korvel.db");
  out_.str("");
  pull_deep_dive_config(agent());
  EXPECT_THAT(output_lines(),
              ElementsAre("  Pulling Do Not Monitor config from Supabase...",
                          "    deep_dive_config table not found locally — skipping pull."));
}

TEST_F(DatasetsTest, PatternsGoOutByConfidenceWithParsedDetail) {
  EXPECT_TRUE(sync_patterns(agent()));  // table missing: nothing to send
  EXPECT_THAT(output_lines(), Contains("    No patterns found."));
  EXPECT_TRUE(pushes().empty());

  create(store::kPatternsTable);
  sql("INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) VALUES "
      "('2025-03-03T02:00:00', 'app_switch', 'Switching', 0.5, NULL), "
      "('2025-03-03T02:00:00', 'copy_paste_flow', 'Excel to Chrome', 0.9, "
      "'{\"from\": \"EXCEL.EXE\", \"count\": 4}')");
  EXPECT_TRUE(sync_patterns(agent()));
  const auto sent = pushes("patterns");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["delete_first"], true);
  EXPECT_EQ(core::dumps(sent[0]["rows"][0]),
            R"({"client_key": "acme", "pattern_type": "copy_paste_flow", )"
            R"("description": "Excel to Chrome", "confidence": 0.9, )"
            R"("detail": {"from": "EXCEL.EXE", "count": 4}, "detected_at": "2025-03-03T02:00:00", )"
            R"("synced_at": "2025-03-03T12:00:00+00:00"})");
  EXPECT_EQ(sent[0]["rows"][1]["detail"], nullptr);
  EXPECT_THAT(output_lines(), Contains("    ✓ 2 patterns synced"));

  sql("INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) VALUES "
      "('2025-03-03T02:00:00', 'broken', 'x', 0.1, '{not json')");
  EXPECT_THROW(sync_patterns(agent()), SyncError);
}

TEST_F(DatasetsTest, RecommendationsCarryTitlesAndParsedLists) {
  EXPECT_TRUE(sync_recommendations(agent()));
  EXPECT_THAT(output_lines(), Contains("    recommendations table not found locally -- skipping."));

  sql("CREATE TABLE recommendations (pattern_type TEXT, pattern_description TEXT, "
      "tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, recommendation TEXT, "
      "likely_processes TEXT, confirmation_questions TEXT, automation_scenarios TEXT, "
      "priority_score REAL, generated_at TEXT)");
  EXPECT_TRUE(sync_recommendations(agent()));
  EXPECT_THAT(output_lines(), Contains("    No recommendations found."));

  sql("INSERT INTO recommendations VALUES ('copy_paste_flow', "
      "'Copy data from Excel to Outlook \u2014 14 times a day', 'Power Automate', '30 min', "
      "'Medium effort', 'Automate it.', '[\"invoicing\"]', 'not json', '', 9.5, '2025-03-02'), "
      "('app_switch', '', 'Macro', '5 min', 'Low', '', NULL, '[]', '{\"a\": 1}', 2, '2025-03-01')");
  EXPECT_TRUE(sync_recommendations(agent()));
  const auto sent = pushes("recommendations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["delete_first"], false);
  EXPECT_EQ(
      core::dumps(sent[0]["rows"][0]),
      R"({"client_key": "acme", "local_rowid": 1, "title": "Copy data from Excel to Outlook", )"
      R"("pattern_type": "copy_paste_flow", )"
      R"("pattern_description": "Copy data from Excel to Outlook \u2014 14 times a day", )"
      R"("tool_suggestion": "Power Automate", "time_saving_per_day": "30 min", )"
      R"("complexity": "Medium effort", "recommendation": "Automate it.", )"
      R"("likely_processes": ["invoicing"], "confirmation_questions": null, )"
      R"("automation_scenarios": null, "priority_score": 9.5, "generated_at": "2025-03-02", )"
      R"("synced_at": "2025-03-03T12:00:00+00:00"})");
  EXPECT_EQ(sent[0]["rows"][1]["title"], "rec-2");
  EXPECT_EQ(sent[0]["rows"][1]["confirmation_questions"], core::Json::array());
  EXPECT_EQ(sent[0]["rows"][1]["priority_score"], 2.0);
}

TEST(SyncTitles, EqualTitlesAreKeptApartInRowIdOrder) {
  const std::string long_title = std::string(98, 'a') + "\u00e9";  // 99 characters
  struct Case {
    std::vector<std::string> titles;
    std::vector<std::int64_t> rowids;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"Plan", "Other"}, {1, 2}, {"Plan", "Other"}},
      {{"Plan", "Plan", "Plan"}, {7, 3, 5}, {"Plan #3", "Plan", "Plan #2"}},
      // A numbered title never takes one that another row has as its own.
      {{"Plan", "Plan", "Plan #2"}, {1, 2, 3}, {"Plan", "Plan #3", "Plan #2"}},
      {{long_title, long_title}, {1, 2}, {long_title, std::string(97, 'a') + " #2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(distinct_titles(c.titles, c.rowids), c.expected) << c.titles[0];
  }
}

TEST_F(DatasetsTest, RecommendationsSharingATitleArePushedUnderTitlesOfTheirOwn) {
  sql("CREATE TABLE recommendations (pattern_type TEXT, pattern_description TEXT, "
      "tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, recommendation TEXT, "
      "likely_processes TEXT, confirmation_questions TEXT, automation_scenarios TEXT, "
      "priority_score REAL, generated_at TEXT)");
  sql("INSERT INTO recommendations VALUES "
      "('word_doc_revisit', 'Document Plan reopened day after day', 'T', '3.0 min', 'Low', "
      "'Generate it.', '[]', '[]', '[]', 1.5, '2025-03-02'), "
      "('word_doc_revisit', 'Document Plan reopened day after day', 'T', '4.0 min', 'Low', "
      "'Generate it.', '[]', '[]', '[]', 2.5, '2025-03-02')");
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(sync_recommendations(agent()));
    const auto sent = pushes("recommendations");
    ASSERT_EQ(sent.size(), static_cast<size_t>(run + 1));
    const auto& rows = sent[run]["rows"];
    // Highest priority first: row 2, then row 1, which keeps the plain title.
    EXPECT_EQ(rows[0]["local_rowid"], 2);
    EXPECT_EQ(rows[0]["title"], "Document Plan reopened day after day #2");
    EXPECT_EQ(rows[0]["pattern_description"], "Document Plan reopened day after day");
    EXPECT_EQ(rows[1]["title"], "Document Plan reopened day after day");
  }
}

TEST_F(DatasetsTest, OnlyAnsweredDiscoveryNotesAreUpserted) {
  EXPECT_TRUE(sync_discovery_notes(agent()));
  EXPECT_THAT(output_lines(), Contains("    discovery_notes table not found locally -- skipping."));
  sql("CREATE TABLE discovery_notes (recommendation_id INTEGER, question TEXT, answer TEXT, "
      "updated_at TEXT)");
  sql("INSERT INTO discovery_notes VALUES (1, 'How often?', 'Daily', '2025-03-02T10:00:00'), "
      "(1, 'Who?', '', '2025-03-02T10:00:00'), (2, 'Tools?', NULL, NULL)");
  EXPECT_TRUE(sync_discovery_notes(agent()));
  const auto seen = requests_to("/rest/v1/discovery_notes");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target,
            "/rest/v1/discovery_notes?on_conflict=client_key,recommendation_id,question");
  EXPECT_EQ(
      seen[0].body,
      R"([{"client_key": "acme", "recommendation_id": 1, "question": "How often?", )"
      R"("answer": "Daily", "answered_by": "client", "client_updated_at": "2025-03-02T10:00:00", )"
      R"("synced_at": "2025-03-03T12:00:00+00:00"}])");
  EXPECT_THAT(output_lines(), Contains("    ✓ 1 discovery notes synced"));
}

}  // namespace
}  // namespace korvel::sync
