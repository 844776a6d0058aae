#include "sync/sync_run.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>

#include "config/settings.h"
#include "core/json_text.h"

#include "sync_fixture.h"

namespace korvel::sync {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kRule(55, '=');

class SyncRunTest : public SyncFixture {
 protected:
  std::filesystem::path ini() const { return home_ / "config.ini"; }
  std::string read(const std::filesystem::path& p) const {
    return core::read_file(p).value_or("<missing>");
  }
  void write_ini(const std::string& text) { std::ofstream(ini(), std::ios::binary) << text; }
  std::vector<std::string> banner(const char* label) const {
    return {"",
            kRule,
            std::string("Korvel Sync Agent [") + label + "]",
            "Client:    Acme Ltd (acme)",
            "Target:    " + server_.url(""),
            "Started:   2025-03-03 12:00:00",
            kRule,
            ""};
  }
  void remote_runtime(const std::string& body) {
    set_handler([body](const ReceivedRequest& r) -> std::optional<Reply> {
      if (r.target.rfind("/rest/v1/client_runtime", 0) == 0) return Reply::json(200, body);
      return std::nullopt;
    });
  }
};

TEST_F(SyncRunTest, PullWithoutRemoteValuesRewritesRuntimeAndKeepsTheRest) {
  write_ini(
      "# written by the installer\n"
      "[client]\n"
      "NAME = Acme Ltd\n"
      "CLIENT_KEY = acme\n"
      "NOTES = first line\n"
      "  second line\n"
      "\n"
      "[runtime]\n"
      "MACHINE_ID = PC-01\n"
      "AUDIT_MODE = deepdive\n"
      "PIPELINE_ENABLED = false\n"
      "; old comment\n"
      "[vendor]\n"
      "BASE_URL = http://127.0.0.1:9/\n");
  const RunOutcome outcome = run(agent(), SyncMode::pull);
  EXPECT_FALSE(outcome.pushed);
  EXPECT_EQ(read(ini()),
            "[client]\n"
            "name = Acme Ltd\n"
            "client_key = acme\n"
            "notes = first line\n"
            "\tsecond line\n"
            "\n"
            "[runtime]\n"
            "machine_id = PC-01\n"
            "audit_mode = deepdive\n"
            "pipeline_enabled = true\n"
            "last_pull_at = 2025-03-03T12:00:00+00:00\n"
            "\n"
            "[vendor]\n"
            "base_url = http://127.0.0.1:9/\n"
            "\n");
  std::vector<std::string> expected = banner("PULL");
  for (const std::string& line :
       {std::string(), std::string("Pull phase:"),
        "  Runtime config written → " + core::path_to_utf8(ini()),
        std::string("  pipeline_enabled = true"),
        std::string("  audit_mode       = (no server value pulled; the dashboard reads AUDIT_MODE "
                    "directly)"),
        std::string("  Pulling Do Not Monitor config from Supabase..."),
        std::string("    deep_dive_config table not found locally — skipping pull."), std::string(),
        std::string("✓ Pull phase complete."), std::string()}) {
    expected.push_back(line);
  }
  EXPECT_THAT(output_lines(), ElementsAreArray(expected));
  EXPECT_FALSE(std::filesystem::exists(home_ / "last_run.json"));
  EXPECT_TRUE(requests_to("/rest/v1/sync_log").empty());
  EXPECT_TRUE(pushes().empty());
  const auto asked = requests_to("/rest/v1/client_runtime");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target,
            "/rest/v1/client_runtime?client_key=eq.acme&select=pipeline_enabled,audit_mode");
}

TEST_F(SyncRunTest, RuntimeRewriteOnAMissingOrUnreadableFile) {
  run(agent(), SyncMode::pull);
  EXPECT_EQ(read(ini()),
            "[runtime]\npipeline_enabled = true\nlast_pull_at = 2025-03-03T12:00:00+00:00\n\n");

  const std::string broken = "[client\nNAME = x\n";
  write_ini(broken);
  out_.str("");
  run(agent(), SyncMode::pull);
  EXPECT_EQ(read(ini()), broken);
  EXPECT_THAT(output(), HasSubstr("  WARNING: could not write runtime config: "));
  EXPECT_THAT(output_lines(), Contains("  Pulling Do Not Monitor config from Supabase..."));
}

TEST_F(SyncRunTest, RemoteSwitchOffStopsBothModeBeforeAnyUpload) {
  write_ini("[runtime]\nMACHINE_ID = PC-01\nAUDIT_MODE = initial\n");
  remote_runtime(R"([{"pipeline_enabled": false, "audit_mode": "deepdive"}])");
  const RunOutcome outcome = run(agent(), SyncMode::both);
  EXPECT_TRUE(outcome.stopped_by_switch);
  EXPECT_FALSE(outcome.pushed);
  EXPECT_EQ(read(ini()),
            "[runtime]\nmachine_id = PC-01\naudit_mode = deepdive\npipeline_enabled = false\n"
            "last_pull_at = 2025-03-03T12:00:00+00:00\n\n");
  EXPECT_THAT(output_lines(), Contains("  audit_mode       = deepdive"));
  EXPECT_EQ(output_lines().back(), "Pipeline disabled by consultant — exiting cleanly.");
  EXPECT_TRUE(pushes().empty());
  EXPECT_TRUE(requests_to("/rest/v1/sync_log").empty());
  EXPECT_FALSE(std::filesystem::exists(home_ / "last_run.json"));
}

TEST_F(SyncRunTest, PushModeNeverLooksAtTheRemoteSwitch) {
  create(store::kEventsTable);
  remote_runtime(R"([{"pipeline_enabled": false}])");
  const RunOutcome outcome = run(agent(), SyncMode::push);
  EXPECT_TRUE(outcome.pushed);
  EXPECT_TRUE(requests_to("/rest/v1/client_runtime").empty());
  EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(SyncRunTest, RemoteRuntimeFailuresMeanNoValues) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  for (const auto& c :
       std::vector<Case>{{"missing table", 404, R"({"code": "42P01"})"},
                         {"no row", 200, "[]"},
                         {"not JSON", 200, "<html>"},
                         {"nulls", 200, R"([{"pipeline_enabled": null, "audit_mode": ""}])"}}) {
    SCOPED_TRACE(c.name);
    set_handler([&](const ReceivedRequest& r) -> std::optional<Reply> {
      if (r.target.rfind("/rest/v1/client_runtime", 0) == 0) return Reply::json(c.status, c.body);
      return std::nullopt;
    });
    const RemoteRuntime remote = fetch_remote_runtime(agent());
    EXPECT_FALSE(remote.pipeline_enabled);
    EXPECT_FALSE(remote.audit_mode);
  }
}

// The hosted row's audit_mode ends up in config.ini, which every later start reads: a value
// that is not one of the two modes is refused with one line, the rest of the pull is written,
// and the next start reads the file as before.
TEST_F(SyncRunTest, AServerAuditModeThatIsNoModeIsRefusedAndLaterStartsStillWork) {
  const std::string before =
      "[client]\nNAME = Acme Ltd\n[runtime]\nMACHINE_ID = PC-01\nAUDIT_MODE = initial\n";
  for (const std::string& bad :
       {std::string("initial\r[runtime]\rMACHINE_ID = X"),
        std::string("deepdive\n[ai]\nURL = http://127.0.0.1:9/"), std::string("deepdive\r"),
        std::string("Deepdive"), std::string(" initial"), std::string("50%"),
        std::string("week2")}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    write_ini(before);
    out_.str("");
    core::Json row = core::Json::object();
    row["pipeline_enabled"] = true;
    row["audit_mode"] = bad;
    remote_runtime(core::dumps(core::Json::array({row})));
    const RunOutcome outcome = run(agent(), SyncMode::pull);
    EXPECT_FALSE(outcome.remote.audit_mode);
    EXPECT_EQ(read(ini()),
              "[client]\nname = Acme Ltd\n\n"
              "[runtime]\nmachine_id = PC-01\naudit_mode = initial\npipeline_enabled = true\n"
              "last_pull_at = 2025-03-03T12:00:00+00:00\n\n");
    const auto lines = output_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("WARNING") != l.npos; }),
              1);
    EXPECT_THAT(lines, Contains("  WARNING: server audit_mode refused, config.ini keeps its own: " +
                                core::quote(bad)));
    EXPECT_THAT(lines, Contains("  audit_mode       = (no server value pulled; the dashboard "
                                "reads AUDIT_MODE directly)"));
    const config::Settings next = config::Settings::load_from(home_);
    EXPECT_EQ(next.audit_mode(), "initial");
    EXPECT_EQ(next.ini_get("runtime", "MACHINE_ID"), "PC-01");
    EXPECT_EQ(next.ini_get("ai", "URL"), "");
  }
}

// The writer stands behind that check: a value it cannot carry, handed to the rewrite
// directly, leaves config.ini as it was and says so.
TEST_F(SyncRunTest, TheRuntimeRewriteNeverWritesALineBreakIntoAValue) {
  const std::string before = "[runtime]\nMACHINE_ID = PC-01\n";
  write_ini(before);
  EXPECT_FALSE(
      write_runtime_config(agent(), RemoteRuntime{true, "initial\r[runtime]\rMACHINE_ID = X"}));
  EXPECT_EQ(read(ini()), before);
  EXPECT_THAT(output(), HasSubstr("  WARNING: could not write runtime config: "));
  EXPECT_EQ(config::Settings::load_from(home_).ini_get("runtime", "MACHINE_ID"), "PC-01");
}

// The run's length is measured on the monotonic clock: a time-service correction that sets
// the wall clock back an hour mid-run gives neither a negative nor an hour-long duration.
TEST_F(SyncRunTest, AWallClockStepDuringTheRunLeavesItsDurationAlone) {
  create(store::kEventsTable);
  set_handler([this](const ReceivedRequest& r) -> std::optional<Reply> {
    if (r.target != "/api/sync_push.php") return std::nullopt;
    if ((*core::parse_json(r.body))["kind"] == "clients") {
      clock_.set(clock_.now() - 3600);
      clock_.advance(0.5);
    }
    return std::nullopt;
  });
  EXPECT_EQ(run(agent(), SyncMode::push).duration_ms, 500);
}

TEST_F(SyncRunTest, OnlyRecommendationsFailingIsRecordedButTheRunEndsNormally) {
  create(store::kEventsTable);
  sql("CREATE TABLE recommendations (pattern_type TEXT, pattern_description TEXT, "
      "tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, recommendation TEXT, "
      "likely_processes TEXT, confirmation_questions TEXT, automation_scenarios TEXT, "
      "priority_score REAL, generated_at TEXT)");
  sql("INSERT INTO recommendations (pattern_type, recommendation, priority_score) "
      "VALUES ('app_switch', 'Use fewer windows.', 1.0)");
  set_handler([this](const ReceivedRequest& r) -> std::optional<Reply> {
    if (r.target != "/api/sync_push.php") return std::nullopt;
    const auto body = core::parse_json(r.body);
    if ((*body)["kind"] == "clients") clock_.advance(0.0121);
    if ((*body)["kind"] == "recommendations") return Reply::json(500, "db down");
    return std::nullopt;
  });
  const RunOutcome outcome = run(agent(), SyncMode::push);
  EXPECT_TRUE(outcome.pushed);
  EXPECT_FALSE(outcome.all_ok);
  EXPECT_EQ(outcome.duration_ms, 12);

  const auto logged = requests_to("/rest/v1/sync_log");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "/rest/v1/sync_log");
  EXPECT_EQ(
      logged[0].body,
      R"([{"client_key": "acme", "synced_at": "2025-03-03T12:00:00.012100+00:00", )"
      R"("tables": ["client_profile", "app_usage", "deep_dive_config", "patterns", )"
      R"("recommendations", "discovery_notes", "workflow_aggregates"], )"
      R"("row_counts": {"client_profile": "ok", "app_usage": "ok", "deep_dive_config": "ok", )"
      R"("patterns": "ok", "recommendations": "failed", "discovery_notes": "ok", )"
      R"("workflow_aggregates": "ok"}, "duration_ms": 12, "success": false, )"
      R"("error": "One or more tables failed \u2014 check output above"}])");
  EXPECT_EQ(read(home_ / "last_run.json"),
            "{\n"
            "  \"ran_at\": \"2025-03-03T12:00:00.012100+00:00\",\n"
            "  \"exit_code\": 1,\n"
            "  \"status\": \"error\",\n"
            "  \"events_captured\": 0,\n"
            "  \"patterns_found\": 0,\n"
            "  \"duration_ms\": 12\n"
            "}");
  const auto lines = output_lines();
  EXPECT_THAT(lines, Contains("    ✗ Recommendations failed: HTTP 500: db down"));
  const std::vector<std::string> tail(lines.end() - 15, lines.end());
  EXPECT_THAT(
      tail, ElementsAre("  Last-run status → " + core::path_to_utf8(home_ / "last_run.json"), "",
                        kRule, "⚠ SYNC COMPLETED WITH ERRORS (12ms)", "  ✓ client_profile",
                        "  ✓ app_usage", "  ✓ deep_dive_config", "  ✓ patterns",
                        "  ✗ recommendations", "  ✓ discovery_notes", "  ✓ workflow_aggregates", "",
                        "Consultant portal will reflect this data immediately.", kRule, ""));
}

TEST_F(SyncRunTest, EmptyDatabaseStillSendsTheClientProfileAndSucceeds) {
  create(store::kEventsTable);
  create(store::kPatternsTable);
  const RunOutcome outcome = run(agent(), SyncMode::push, /*update_available=*/true);
  EXPECT_TRUE(outcome.all_ok);
  EXPECT_EQ(outcome.results.size(), 7u);
  const auto profile = pushes("clients");
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0]["rows"][0]["events_captured"], 0);
  EXPECT_EQ(pushes().size(), 1u);  // nothing else had rows
  EXPECT_EQ(read(home_ / "last_run.json"),
            "{\n  \"ran_at\": \"2025-03-03T12:00:00+00:00\",\n  \"exit_code\": 0,\n"
            "  \"status\": \"ok\",\n  \"events_captured\": 0,\n  \"patterns_found\": 0,\n"
            "  \"duration_ms\": 0\n}");
  const auto logged = core::parse_json(requests_to("/rest/v1/sync_log").at(0).body);
  EXPECT_EQ((*logged)[0]["success"], true);
  EXPECT_EQ((*logged)[0]["error"], nullptr);
  const auto lines = output_lines();
  EXPECT_THAT(lines, Contains("Local DB summary: 0 events | 0 patterns | 0 answered notes"));
  EXPECT_THAT(lines, Contains("    ✓ Client profile synced (v3.0.0, update available)"));
  EXPECT_THAT(lines, Contains("✓ SYNC COMPLETE (0ms)"));
}

TEST_F(SyncRunTest, RecordsFailuresAreWarningsAndSyncLogFailuresAreSilent) {
  create(store::kEventsTable);
  std::filesystem::create_directories(home_ / "last_run.json" / "blocked");
  set_handler([](const ReceivedRequest& r) -> std::optional<Reply> {
    if (r.target == "/rest/v1/sync_log") return Reply::json(500, "log table down");
    return std::nullopt;
  });
  const RunOutcome outcome = run(agent(), SyncMode::push);
  EXPECT_TRUE(outcome.all_ok);
  EXPECT_THAT(output(), HasSubstr("  WARNING: could not write last_run.json: "));
  EXPECT_THAT(output(), Not(HasSubstr("log table down")));
}

TEST_F(SyncRunTest, AnUnreadablePatternDetailEndsTheRunBeforeItsRecords) {
  create(store::kEventsTable);
  create(store::kPatternsTable);
  sql("INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
      "VALUES ('2025-03-03T02:00:00', 'x', 'y', 0.5, '{broken')");
  EXPECT_THROW(run(agent(), SyncMode::push), SyncError);
  EXPECT_FALSE(std::filesystem::exists(home_ / "last_run.json"));
  EXPECT_TRUE(requests_to("/rest/v1/sync_log").empty());
}

}  // namespace
}  // namespace korvel::sync
