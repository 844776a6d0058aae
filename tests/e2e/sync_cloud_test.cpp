// The sync agent against the real korvel-cloud binary, started on an ephemeral loopback port:
// enrolment with the printed secret and a second night on the kept key, a whole night's push,
// a revoked and re-admitted machine, the consultant's switches, the Do Not Monitor pull, and
// the korvel-sync command itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "child_process.h"
#include "cloud_keys.h"
#include "config/settings.h"
#include "core/env.h"
#include "core/text_file.h"
#include "refresh/reauth.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/enrolment.h"
#include "sync/sync_run.h"
#include "temp_dir.h"

namespace korvel::sync {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;
using ::testing::HasSubstr;

constexpr double kNow = 1741003200.0;  // 2025-03-03T12:00:00Z

std::string native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

// The line of `text` that starts with `prefix`, or "".
std::string line_starting(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return {};
}

class CloudE2eTest : public ::testing::Test {
 protected:
  CloudE2eTest() : dir_(::korvel::testing::make_unique_temp_dir("korvel-sync-e2e")), clock_(kNow) {
    fs::create_directories(dir_ / "home");
    cloud_db_ = core::path_to_utf8(dir_ / "cloud.db");
    keys_ = ::korvel::testing::printed_keys(
        admin({"add-client", "acme", "--name", "Acme Ltd", "--email", "it@acme.test"}));
    server_ = std::make_unique<ChildProcess>(
        native(KORVEL_CLOUD_BINARY),
        std::vector<std::string>{"--db", cloud_db_, "serve", "--port", "0", "--outbox",
                                 core::path_to_utf8(dir_ / "outbox")});
    EXPECT_TRUE(server_->wait_for_output([](const std::string& out) {
      const auto at = out.find("(port ");
      return at != std::string::npos && out.find(')', at) != std::string::npos;
    })) << server_->output();
    const std::string out = server_->output();
    port_ = std::stoi(out.substr(out.find("(port ") + 6));
    base_ = "http://127.0.0.1:" + std::to_string(port_);

    write_config(keys_.secret);
    http_ = platform::make_http_client();
  }

  // config.ini as the silent install writes it, with the enrolment secret given.
  void write_config(const std::string& secret) {
    std::ofstream(home() / "config.ini", std::ios::binary)
        << "[client]\nNAME = Acme Ltd\nCLIENT_KEY = acme\nINDUSTRY = Finance\n"
        << "ENROLMENT_SECRET = " << secret << "\n\n"
        << "[supabase]\nURL = " << base_ << "\nANON_KEY = " << keys_.publishable << "\n\n"
        << "[vendor]\nBASE_URL = " << base_ << "/\n\n"
        << "[runtime]\nMACHINE_ID = PC-01\n";
  }

  ~CloudE2eTest() override {
    if (server_) server_->stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path home() const { return dir_ / "home"; }
  std::string db() const { return core::path_to_utf8(home() / "korvel.db"); }

  std::string admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> full = {"--db", cloud_db_};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(native(KORVEL_CLOUD_BINARY), full, input);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  // One night as the nightly run does it: enrol when the machine holds a secret and no key,
  // then every request carries the key.
  RunOutcome sync(SyncMode mode) {
    const auto settings = config::Settings::load_from(home());
    MachineKeyHttpClient keyed = with_machine_key(
        *http_, settings, console_note([this](const std::string& line) { out_ << line << "\n"; }));
    const SyncConfig config = snapshot(settings);
    SyncAgent agent(
        config, keyed, clock_, out_,
        {[this](const std::string& k, const std::string& m) { auth_.record_auth_failure(k, m); },
         [this] { auth_.clear_auth_state(); }});
    return run(agent, mode);
  }

  // A hosted-database GET, as the agent's own client makes it.
  core::Json rest_get(const std::string& path_and_query) {
    platform::HttpRequest request;
    request.url = base_ + "/rest/v1/" + path_and_query;
    request.headers = {{"apikey", keys_.publishable},
                       {"Authorization", "Bearer " + keys_.publishable},
                       {MACHINE_KEY_HEADER, held_machine_key(home()).value_or("")}};
    request.timeout(10);
    const auto result = http_->send(request);
    const auto* response = std::get_if<platform::HttpResponse>(&result);
    if (!response || response->status != 200) return nullptr;
    return core::parse_json(response->body).value_or(nullptr);
  }

  void seed_local_activity() {
    store::create_table(db(), store::kEventsTable);
    store::create_table(db(), store::kPatternsTable);
    const char* focus[][2] = {{"2025-03-02T09:00:00", "EXCEL"},
                              {"2025-03-02T09:20:00", "chrome"},
                              {"2025-03-02T09:30:00", "EXCEL"},
                              {"2025-03-03T08:00:00", "OUTLOOK"},
                              {"2025-03-03T08:45:00", "EXCEL"}};
    for (const auto& [ts, app] : focus) {
      store::execute(db(),
                     "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
                     "VALUES (?, 'app_focus', ?, '', '')",
                     {std::string(ts), std::string(app)});
    }
    store::execute(db(),
                   "INSERT INTO patterns (detected_at, pattern_type, description, confidence, "
                   "detail) VALUES ('2025-03-03T02:00:00', 'copy_paste_flow', 'Excel to Chrome', "
                   "0.8, '{\"count\": 4}')");
    store::execute(db(),
                   "CREATE TABLE deep_dive_config (app_name TEXT UNIQUE, enabled INTEGER, "
                   "do_not_track INTEGER, module TEXT, enabled_at TEXT, dnt_at TEXT)");
    store::execute(db(),
                   "INSERT INTO deep_dive_config VALUES ('EXCEL', 1, 0, 'excel', NULL, NULL)");
    store::execute(db(),
                   "CREATE TABLE recommendations (pattern_type TEXT, pattern_description TEXT, "
                   "tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, "
                   "recommendation TEXT, likely_processes TEXT, confirmation_questions TEXT, "
                   "automation_scenarios TEXT, priority_score REAL, generated_at TEXT)");
    store::execute(db(),
                   "INSERT INTO recommendations (pattern_type, pattern_description, "
                   "recommendation, priority_score) VALUES ('copy_paste_flow', "
                   "'Copy data from Excel to Chrome \u2014 4 times a day', 'Use an export.', 8)");
    store::execute(db(),
                   "CREATE TABLE discovery_notes (recommendation_id INTEGER, question TEXT, "
                   "answer TEXT, updated_at TEXT)");
    store::execute(db(), "INSERT INTO discovery_notes VALUES (1, 'How often?', 'Daily', NULL)");
  }

  fs::path dir_;
  std::string cloud_db_;
  ::korvel::testing::PrintedKeys keys_;
  core::FakeClock clock_;
  refresh::AuthStateFile auth_{dir_ / "appdata" / "Korvel" / "auth_state.json", clock_, nullptr};
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
  std::string base_;
  std::unique_ptr<platform::HttpClient> http_;
  std::ostringstream out_;
};

TEST_F(CloudE2eTest, AWholeNightLandsInBothServices) {
  seed_local_activity();
  for (int night = 0; night < 2; ++night) {
    const RunOutcome outcome = sync(SyncMode::both);
    ASSERT_TRUE(outcome.pushed);
    for (const auto& r : outcome.results) EXPECT_TRUE(r.ok) << r.name << "\n" << out_.str();
    if (night == 0) {
      // The first night enrolled: the key is kept, the secret is gone from config.ini.
      ASSERT_TRUE(held_machine_key(home()));
      EXPECT_THAT(core::read_file(home() / "config.ini").value_or(""),
                  ::testing::Not(HasSubstr("ENROLMENT_SECRET")));
    }
  }
  const std::string shown = admin({"show", "acme"});
  // Enrolment admitted the machine, once; the second night reused its key.
  EXPECT_THAT(shown, HasSubstr("PC-01  admitted"));
  EXPECT_EQ(server_->output().find("POST /api/enroll.php 200"),
            server_->output().rfind("POST /api/enroll.php"));
  EXPECT_THAT(line_starting(shown, "  clients "), HasSubstr("1 row stored"));
  EXPECT_THAT(line_starting(shown, "  app_usage "), HasSubstr("3 rows stored"));
  EXPECT_THAT(line_starting(shown, "  patterns "), HasSubstr("1 row stored"));
  EXPECT_THAT(line_starting(shown, "  recommendations "), HasSubstr("1 row stored"));
  EXPECT_THAT(line_starting(shown, "  workflow_aggregates "), HasSubstr("2 rows stored"));

  // Upserts merge on their conflict columns: two nights, one row each.
  EXPECT_EQ(rest_get("deep_dive_config?client_key=eq.acme&select=app_name,module"),
            core::parse_json(R"([{"app_name": "EXCEL", "module": "excel"}])"));
  EXPECT_EQ(rest_get("discovery_notes?client_key=eq.acme&select=question,answer,answered_by"),
            core::parse_json(R"([{"question": "How often?", "answer": "Daily", )"
                             R"("answered_by": "client"}])"));
  const core::Json log = rest_get("sync_log?client_key=eq.acme&select=success,row_counts,error");
  ASSERT_TRUE(log.is_array());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["success"], true);
  EXPECT_EQ(log[1]["row_counts"]["workflow_aggregates"], "ok");
  EXPECT_EQ(log[1]["error"], nullptr);
  EXPECT_THAT(core::read_file(home() / "last_run.json").value_or(""),
              HasSubstr("\"status\": \"ok\""));
}

TEST_F(CloudE2eTest, ARevokedMachineIsRecordedAndTheNextAcceptedPushClearsIt) {
  seed_local_activity();
  ASSERT_TRUE(sync(SyncMode::push).all_ok) << out_.str();
  admin({"revoke", "acme", "PC-01"});
  RunOutcome outcome = sync(SyncMode::push);
  EXPECT_FALSE(outcome.all_ok);
  // Its key is deleted: neither the consultancy service nor the hosted database takes anything.
  for (const auto& r : outcome.results) EXPECT_FALSE(r.ok) << r.name;
  EXPECT_THAT(out_.str(), HasSubstr("    ✗ Client profile failed: HTTP 403: "));
  EXPECT_THAT(out_.str(), HasSubstr("auth_failed"));
  const core::Json state = auth_.check_state();
  EXPECT_EQ(state["needs_reauth"], true);
  EXPECT_EQ(state["client_key"], "acme");
  EXPECT_EQ(state["machine_id"], "PC-01");
  EXPECT_TRUE(auth_.needs_reauth_prompt());

  // Re-admitted, the machine enrols again with a secret the consultant hands out.
  admin({"add-client", "acme", "PC-01"});
  const std::string secret =
      ::korvel::testing::printed_value(admin({"rotate-secret", "acme"}), "Enrolment secret:");
  fs::remove(home() / "machine_key.dat");
  write_config(secret);
  outcome = sync(SyncMode::push);
  EXPECT_TRUE(outcome.all_ok) << out_.str();
  EXPECT_FALSE(fs::exists(auth_.path()));
}

TEST_F(CloudE2eTest, AMachineAdmittedAgainWithANewSecretReplacesTheKeyItStillHolds) {
  seed_local_activity();
  ASSERT_TRUE(sync(SyncMode::push).all_ok) << out_.str();
  const auto old_key = held_machine_key(home());
  ASSERT_TRUE(old_key);
  admin({"revoke", "acme", "PC-01"});
  admin({"add-client", "acme", "PC-01"});
  const std::string secret =
      ::korvel::testing::printed_value(admin({"rotate-secret", "acme"}), "Enrolment secret:");
  // The install run again with the new secret; machine_key.dat still holds the deleted key.
  write_config(secret);
  const auto enrolments = [this] {
    const std::string log = server_->output();
    std::size_t n = 0;
    for (auto at = log.find("POST /api/enroll.php 200"); at != std::string::npos;
         at = log.find("POST /api/enroll.php 200", at + 1)) {
      ++n;
    }
    return n;
  };
  ASSERT_EQ(enrolments(), 1u);

  // The night's first request (the consultant's switches) is refused, the secret enrols the
  // machine anew, and everything after goes with the new key.
  RunOutcome outcome = sync(SyncMode::both);
  EXPECT_TRUE(outcome.pushed);
  EXPECT_TRUE(outcome.all_ok) << out_.str();
  const auto new_key = held_machine_key(home());
  ASSERT_TRUE(new_key);
  EXPECT_NE(*new_key, *old_key);
  EXPECT_THAT(core::read_file(home() / "config.ini").value_or(""),
              ::testing::Not(HasSubstr(secret)));
  EXPECT_FALSE(fs::exists(auth_.path()));
  EXPECT_EQ(enrolments(), 2u);
  EXPECT_THAT(line_starting(admin({"show", "acme"}), "  PC-01"), HasSubstr("admitted"));

  // The next night reuses the new key.
  EXPECT_TRUE(sync(SyncMode::both).all_ok) << out_.str();
  EXPECT_EQ(enrolments(), 2u);
}

TEST_F(CloudE2eTest, TheConsultantsSwitchesComeDownWithThePull) {
  admin({"set-runtime", "acme", "--pipeline", "off", "--audit-mode", "deepdive"});
  seed_local_activity();
  const RunOutcome outcome = sync(SyncMode::both);
  EXPECT_TRUE(outcome.stopped_by_switch);
  const std::string ini = core::read_file(home() / "config.ini").value_or("");
  EXPECT_THAT(ini, HasSubstr("pipeline_enabled = false\n"));
  EXPECT_THAT(ini, HasSubstr("audit_mode = deepdive\n"));
  EXPECT_THAT(ini, HasSubstr("machine_id = PC-01\n"));
  EXPECT_EQ(rest_get("sync_log?client_key=eq.acme"), core::Json::array());
  EXPECT_THAT(line_starting(admin({"show", "acme"}), "  clients "), HasSubstr("never pushed"));
  // The settings read afresh take the pulled values.
  EXPECT_FALSE(config::Settings::load_from(home()).pipeline_enabled());
}

TEST_F(CloudE2eTest, DoNotMonitorSwitchesSetInThePortalReachTheLocalTable) {
  seed_local_activity();
  platform::HttpRequest request;
  request.method = "POST";
  request.url = base_ + "/rest/v1/deep_dive_config?on_conflict=client_key,app_name";
  sync(SyncMode::pull);  // the first run enrols this machine
  ASSERT_TRUE(held_machine_key(home())) << out_.str();
  request.headers = {{"apikey", keys_.publishable},
                     {"Authorization", "Bearer " + keys_.publishable},
                     {MACHINE_KEY_HEADER, held_machine_key(home()).value_or("")},
                     {"Content-Type", "application/json"},
                     {"Prefer", "resolution=merge-duplicates"}};
  request.body =
      R"([{"client_key": "acme", "app_name": "Zoom", "enabled": false, "do_not_track": true, )"
      R"("module": null, "dnt_at": "2025-03-01T10:00:00"}])";
  request.timeout(10);
  const auto posted = http_->send(request);
  ASSERT_TRUE(std::holds_alternative<platform::HttpResponse>(posted));
  ASSERT_EQ(std::get<platform::HttpResponse>(posted).status, 201);

  sync(SyncMode::pull);
  EXPECT_THAT(out_.str(), HasSubstr("    ✓ 1 app configs applied (1 Do Not Monitor)"));
  const auto rows = store::query(
      db(), "SELECT do_not_track, module FROM deep_dive_config WHERE app_name = 'Zoom'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], store::Value(std::int64_t{1}));
  EXPECT_EQ(rows[0][1], store::Value(std::string("unknown")));
}

TEST_F(CloudE2eTest, TheCommandPushesAndWritesItsRecord) {
  seed_local_activity();
  const auto old_home = core::get_env("KORVEL_HOME");
  const auto old_appdata = core::get_env("APPDATA");
  core::set_env("KORVEL_HOME", core::path_to_utf8(home()));
  core::set_env("APPDATA", core::path_to_utf8(dir_ / "appdata"));
  const auto [status, output] = ChildProcess::run(native(KORVEL_SYNC_BINARY), {"--push"});
  core::set_env("KORVEL_HOME", old_home);
  core::set_env("APPDATA", old_appdata);
  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(output, HasSubstr("Korvel Sync Agent [PUSH]"));
  EXPECT_THAT(output, HasSubstr("✓ SYNC COMPLETE ("));
  EXPECT_THAT(output, ::testing::Not(HasSubstr(keys_.publishable)));
  EXPECT_THAT(output, ::testing::Not(HasSubstr(keys_.secret)));
  EXPECT_THAT(core::read_file(home() / "last_run.json").value_or(""),
              HasSubstr("\"events_captured\": 5"));
}

}  // namespace
}  // namespace korvel::sync
