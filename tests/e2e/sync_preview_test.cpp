// The upload preview against the real push: the same database and clock give the same bodies,
// in process and through the korvel-sync command, and a preview sends and writes nothing.
#include "sync/preview.h"

#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "core/env.h"
#include "sync/sync_run.h"
#include "sync_fixture.h"

namespace korvel::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Path and query of an address on the test server.
std::string target_of(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// Request bodies by target from the printed preview: a "[name] POST url" line, then the body.
std::multimap<std::string, std::string> printed_bodies(const std::string& text) {
  std::multimap<std::string, std::string> out;
  std::istringstream in(text);
  std::string previous;
  for (std::string line; std::getline(in, line); previous = line) {
    const auto post = previous.find("] POST ");
    if (!previous.empty() && previous[0] == '[' && post != std::string::npos) {
      out.emplace(target_of(previous.substr(post + 7)), line);
    }
  }
  return out;
}

class PreviewTest : public SyncFixture {
 protected:
  // A little of every dataset, with markup and non-ASCII text on the way.
  void fill() {
    focus("2025-03-03T09:00:00", "EXCEL.EXE");
    focus("2025-03-03T09:10:00", "chrome.exe");
    focus("2025-03-03T09:25:00", "Spotify.exe");
    focus("2025-03-03T09:40:00", "EXCEL.EXE");
    event("2025-03-03T09:41:00", "clipboard_copy", "EXCEL.EXE");
    event("2025-03-04T10:00:00", "app_focus", "WINWORD.EXE");
    event("2025-03-04T10:05:00", "keyboard_burst", "WINWORD.EXE");
    create(store::kPatternsTable);
    sql("INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
        "VALUES ('2025-03-03T02:00:00', 'copy_paste_flow', 'Excel → <b>Chrome</b>', 0.9, "
        "'{\"occurrences\": 4}')");
    create_deep_dive_config();
    sql("INSERT INTO deep_dive_config VALUES ('Spotify.exe', 1, 1, NULL, '2025-03-01', NULL)");
    sql("CREATE TABLE recommendations (pattern_type TEXT, pattern_description TEXT, "
        "tool_suggestion TEXT, time_saving_per_day TEXT, complexity TEXT, recommendation TEXT, "
        "likely_processes TEXT, confirmation_questions TEXT, automation_scenarios TEXT, "
        "priority_score REAL, generated_at TEXT)");
    sql("INSERT INTO recommendations (pattern_type, pattern_description, recommendation, "
        "likely_processes, priority_score, generated_at) VALUES ('copy_paste_flow', "
        "'Copy data — daily', 'Automate it', '[\"invoicing\"]', 8.5, '2025-03-03T03:00:00')");
    sql("CREATE TABLE discovery_notes (recommendation_id INTEGER, question TEXT, answer TEXT, "
        "updated_at TEXT)");
    sql("INSERT INTO discovery_notes VALUES (1, 'Who reads it?', 'Café team', '2025-03-03')");
    sql("INSERT INTO discovery_notes VALUES (2, 'Unanswered?', '', '2025-03-03')");
  }
};

TEST_F(PreviewTest, BodiesEqualWhatThePushSendsForTheSameDatabaseAndClock) {
  fill();
  const UploadPreview preview = build_upload_preview(agent());
  ASSERT_EQ(server_.request_count(), 0u);

  const RunOutcome outcome = run(agent(), SyncMode::push);
  ASSERT_TRUE(outcome.all_ok) << output();
  const auto received = server_.requests();

  std::vector<std::pair<std::string, std::string>> previewed;
  for (const auto& e : preview.datasets) {
    ASSERT_TRUE(e.request) << e.dataset << ": " << e.reason;
    previewed.emplace_back(target_of(e.request->url), e.request->body);
  }
  ASSERT_TRUE(preview.run_record);
  previewed.emplace_back(target_of(preview.run_record->url), preview.run_record->body);

  ASSERT_EQ(received.size(), previewed.size());
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].method, "POST");
    EXPECT_EQ(received[i].target, previewed[i].first) << i;
    EXPECT_EQ(received[i].body, previewed[i].second) << received[i].target;
  }
  // The filter line the push prints is shown with the preview's app usage.
  EXPECT_THAT(preview.datasets[1].notes,
              ::testing::ElementsAre("DD-DNT filter: 1 app(s) excluded (1 ignored app(s) "
                                     "configured)"));
  EXPECT_THAT(preview.datasets[0].request->body, HasSubstr("\"kind\": \"clients\""));
}

TEST_F(PreviewTest, SendsNothingAndAdvancesNoRecord) {
  fill();
  auth_.record_auth_failure("acme", "PC-01");
  const auto auth_file = home_ / "appdata" / "Korvel" / "auth_state.json";
  const std::string auth_before = core::read_file(auth_file).value_or("<missing>");
  core::write_file_atomic(home_ / "config.ini", "[runtime]\nMACHINE_ID = PC-01\n");

  std::ostringstream printed;
  Console console(printed);
  print_upload_preview(build_upload_preview(agent()), console);

  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(home_ / "last_run.json"));
  EXPECT_EQ(core::read_file(auth_file).value_or("<missing>"), auth_before);
  EXPECT_EQ(core::read_file(home_ / "config.ini").value_or(""), "[runtime]\nMACHINE_ID = PC-01\n");
  EXPECT_EQ(output(), "");  // nothing of the push's progress either
  EXPECT_THAT(printed.str(), HasSubstr("Korvel upload preview — nothing was sent.\n"));
  EXPECT_THAT(printed.str(), HasSubstr("[sync_log] POST " + server_.url("/rest/v1/sync_log")));
  EXPECT_THAT(printed.str(), HasSubstr("  GET " + server_.url("/rest/v1/client_runtime") +
                                       "?client_key=eq.acme&select=pipeline_enabled,audit_mode\n"));
  EXPECT_EQ(printed_bodies(printed.str()).size(), 8u);
}

TEST_F(PreviewTest, SaysWhyADatasetSendsNothing) {
  struct Case {
    std::string machine_id;
    std::string dataset;
    std::string reason;
  } cases[] = {
      {"PC-01", "app_usage", "No app usage data."},
      {"PC-01", "patterns", "No patterns found."},
      {"PC-01", "recommendations", "recommendations table not found locally -- skipping."},
      {"PC-01", "deep_dive_config", "deep_dive_config table not found — skipping."},
      {"PC-01", "workflow_aggregates", "No aggregate data to sync."},
      {"", "client_profile", "MACHINE_ID not configured"},
  };
  for (const auto& c : cases) {
    config_.machine_id = c.machine_id;
    agent_.reset();
    create(store::kEventsTable);
    create(store::kPatternsTable);
    const UploadPreview preview = build_upload_preview(agent());
    bool found = false;
    for (const auto& e : preview.datasets) {
      if (e.dataset != c.dataset) continue;
      found = true;
      EXPECT_FALSE(e.request) << c.dataset;
      EXPECT_EQ(e.reason, c.reason) << c.dataset;
    }
    EXPECT_TRUE(found) << c.dataset;
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(PreviewTest, RefusingClientNeverReachesTheNetwork) {
  auto http = make_refusing_http_client();
  platform::HttpRequest request;
  request.url = server_.url("/api/sync_push.php");
  const auto result = http->send(request);
  ASSERT_TRUE(std::holds_alternative<platform::TransportError>(result));
  EXPECT_EQ(server_.request_count(), 0u);
}

// korvel-sync run with the data home of the test and a clock that stands still.
std::pair<int, std::string> run_sync_command(const std::filesystem::path& home,
                                             const std::string& option) {
  std::map<std::string, std::optional<std::string>> saved;
  const std::map<std::string, std::optional<std::string>> env = {
      {"KORVEL_HOME", core::path_to_utf8(home)},
      {"APPDATA", core::path_to_utf8(home / "appdata")},
      {"KORVEL_CLOCK_START", std::string("2025-03-03T12:00:00")},
      // A clock that stands still for the length of both runs.
      {"KORVEL_CLOCK_SPEED", std::string("1e-12")},
      {"KORVEL_DB_PATH", std::nullopt},
      {"KORVEL_VENDOR_URL", std::nullopt},
      {"KORVEL_CLIENT_KEY", std::nullopt},
      {"KORVEL_ENROLMENT_SECRET", std::nullopt},
      {"SUPABASE_URL", std::nullopt},
      {"SUPABASE_ANON_KEY", std::nullopt},
      {"KORVEL_PLATFORM", std::nullopt},
  };
  for (const auto& [name, value] : env) {
    saved[name] = core::get_env(name);
    core::set_env(name, value);
  }
  auto result = korvel::testing::ChildProcess::run(KORVEL_SYNC_BINARY, {option});
  for (const auto& [name, value] : saved) core::set_env(name, value);
  return result;
}

// The command itself: --preview and --push on one database with a clock that stands still.
TEST_F(PreviewTest, CommandPreviewPrintsWhatTheCommandPushSends) {
  fill();
  std::ofstream(home_ / "config.ini", std::ios::binary)
      << "[client]\nNAME = Acme Ltd\nCLIENT_KEY = acme\nINDUSTRY = Finance\n\n"
      << "[supabase]\nURL = " << server_.url("") << "\nANON_KEY = pk-test\n\n"
      << "[vendor]\nBASE_URL = " << server_.url("/") << "\n\n"
      << "[runtime]\nMACHINE_ID = PC-01\n";
  const auto [preview_status, preview_out] = run_sync_command(home_, "--preview");
  const size_t after_preview = server_.request_count();
  const auto [push_status, push_out] = run_sync_command(home_, "--push");

  ASSERT_EQ(preview_status, 0) << preview_out;
  ASSERT_EQ(push_status, 0) << push_out;
  EXPECT_EQ(after_preview, 0u);
  // Standard output is in text mode on Windows: its line ends carry a carriage return.
  std::string text = preview_out;
  std::erase(text, '\r');
  const auto printed = printed_bodies(text);
  const auto received = server_.requests();
  ASSERT_EQ(received.size(), 8u) << push_out;
  EXPECT_EQ(printed.size(), received.size()) << preview_out;
  for (const auto& r : received) {
    auto range = printed.equal_range(r.target);
    ASSERT_EQ(std::distance(range.first, range.second), r.target == "/api/sync_push.php" ? 5 : 1)
        << r.target;
    bool same = false;
    for (auto it = range.first; it != range.second; ++it) same = same || it->second == r.body;
    EXPECT_TRUE(same) << r.target << "\n" << r.body << "\n" << preview_out;
  }
}

// The preview neither enrols nor shows the machine's credentials.
TEST_F(PreviewTest, CommandPreviewShowsNeitherTheEnrolmentSecretNorTheMachineKey) {
  fill();
  const std::string secret = "es_PreviewQ7w2Lk9Zp4Tx1Vb6Nc3Md8";
  const std::string key = "mk_PreviewA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
  const std::string config =
      "[client]\nNAME = Acme Ltd\nCLIENT_KEY = acme\nENROLMENT_SECRET = " + secret +
      "\n\n[supabase]\nURL = " + server_.url("") +
      "\nANON_KEY = pk-test\n\n[vendor]\nBASE_URL = " + server_.url("/") +
      "\n\n[runtime]\nMACHINE_ID = PC-01\n";
  core::write_file_atomic(home_ / "config.ini", config);
  for (const bool with_key : {false, true}) {
    if (with_key) core::write_file_atomic(home_ / "machine_key.dat", key);
    const auto [status, out] = run_sync_command(home_, "--preview");
    ASSERT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("sync_push.php"));
    EXPECT_THAT(out, Not(HasSubstr(secret)));
    EXPECT_THAT(out, Not(HasSubstr(key)));
    EXPECT_THAT(out, Not(HasSubstr("X-Korvel")));
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(core::read_file(home_ / "config.ini"), config);
}

// The command enrols before its first request, and every request after it carries the key.
TEST_F(PreviewTest, CommandPushEnrolsFirstAndSendsTheKeyWithEveryRequest) {
  fill();
  const std::string secret = "es_CommandQ7w2Lk9Zp4Tx1Vb6Nc3Md8";
  const std::string key = "mk_CommandA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
  set_handler([&](const ReceivedRequest& r) -> std::optional<Reply> {
    if (r.target != "/api/enroll.php") return std::nullopt;
    return Reply::json(200, R"({"ok": true, "machine_key": ")" + key + "\"}");
  });
  core::write_file_atomic(home_ / "config.ini",
                          "[client]\nCLIENT_KEY = acme\nENROLMENT_SECRET = " + secret +
                              "\n[supabase]\nURL = " + server_.url("") +
                              "\nANON_KEY = pk-test\n[vendor]\nBASE_URL = " + server_.url("/") +
                              "\n[runtime]\nMACHINE_ID = PC-01\n");
  const auto [status, out] = run_sync_command(home_, "--push");
  ASSERT_EQ(status, 0) << out;
  const auto received = server_.requests();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0].target, "/api/enroll.php");
  EXPECT_EQ(received[0].header("x-korvel-machine-key"), "");
  for (size_t i = 1; i < received.size(); ++i) {
    EXPECT_EQ(received[i].header("x-korvel-machine-key"), key) << received[i].target;
  }
  EXPECT_THAT(out, HasSubstr("Machine enrolled; its machine key is stored in machine_key.dat."));
  EXPECT_THAT(out, Not(HasSubstr(secret)));
  EXPECT_THAT(out, Not(HasSubstr(key)));
  EXPECT_THAT(*core::read_file(home_ / "config.ini"), Not(HasSubstr(secret)));
  EXPECT_TRUE(std::filesystem::exists(home_ / "machine_key.dat"));
}

}  // namespace
}  // namespace korvel::sync
