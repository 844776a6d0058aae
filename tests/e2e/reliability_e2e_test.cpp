// The commands that share the activity database, under faults and load:
// - kill -9 of korvel-logger, korvel-pipeline and korvel-sync at random moments: the database
//   stays sound, every state file is some whole version of itself, and the next run works
//   (KORVEL_CRASH_RUNS kills per command; a longer run by hand);
// - the logger at a busy desktop's rates while the nightly pipeline reads a large database:
//   every row the desktop should produce is written (KORVEL_CONTENTION_EVENTS rows in the
//   database; one million by hand).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "child_process.h"
#include "cloud_keys.h"
#include "core/env.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "logger_process.h"
#include "store/db.h"
#include "store/schema.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

int crash_runs() {
  const auto text = core::get_env("KORVEL_CRASH_RUNS");
  return text ? std::max(1, std::stoi(*text)) : 6;
}

// A busy stretch of desktop: the window in front, clicks, typing and copies every few tenths.
std::string busy_script(int seconds) {
  std::string script;
  const char* windows[] = {R"({"title": "Summary - Budget.xlsx - Excel", "process": "EXCEL.EXE"})",
                           R"({"title": "Inbox - Mail", "process": "chrome.exe"})",
                           R"({"title": "notes.txt - Notepad", "process": "notepad.exe"})"};
  for (int tenth = 0; tenth < seconds * 10; tenth += 3) {
    const std::string t = std::to_string(tenth / 10.0);
    script += R"({"t": )" + t + R"(, "focus": )" + windows[(tenth / 3) % 3] + "}\n";
    script += R"({"t": )" + t +
              R"(, "click": {"x": 5, "y": 7}})"
              "\n";
    script += R"({"t": )" + t +
              R"(, "keys": 3})"
              "\n";
    script +=
        R"({"t": )" + t + R"(, "clipboard": {"text": "copy )" + std::to_string(tenth) + "\"}}\n";
  }
  return script;
}

class SharedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = ::korvel::testing::printed_keys(admin({"add-client", "acme", "--name", "Acme Ltd"}));
    server_ = std::make_unique<ChildProcess>(
        KORVEL_CLOUD_EXE, std::vector<std::string>{"--db", cloud_db(), "serve", "--port", "0",
                                                   "--outbox", (box_.dir / "outbox").string()});
    ASSERT_TRUE(server_->wait_for_output(
        [](const std::string& out) { return out.find(")\n") != std::string::npos; }));
    std::smatch m;
    const std::string out = server_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << out;
    const std::string base = "http://127.0.0.1:" + m[1].str();
    config_ =
        "[client]\nNAME = Ada Park\nCLIENT_KEY = acme\nCOMPANY = Acme Ltd\nENROLMENT_SECRET = " +
        keys_.secret + "\n[supabase]\nURL = " + base + "\nANON_KEY = " + keys_.publishable +
        "\n[vendor]\nBASE_URL = " + base + "/\n[runtime]\nMACHINE_ID = M1\n";
    core::write_file_atomic(box_.home() / "config.ini", config_);
    write_activity();
  }
  void TearDown() override {
    if (server_) server_->stop();
  }

  std::string cloud_db() const { return (box_.dir / "cloud.db").string(); }
  std::string admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> full = {"--db", cloud_db()};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_EXE, full, input);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  // Two weeks of work before the clock's day, enough for every stage to have something to do.
  void write_activity() {
    store::create_table(box_.db(), store::kEventsTable);
    store::Connection conn(box_.db());
    store::Transaction tx(conn);
    const char* apps[] = {"EXCEL.EXE", "chrome", "OUTLOOK.EXE"};
    for (int day = 19; day <= 29; ++day) {
      for (int i = 0; i < 600; ++i) {
        char ts[32];
        std::snprintf(ts, sizeof ts, "2024-02-%02dT%02d:%02d:%02d", day, 9 + i / 120, (i / 2) % 60,
                      (i % 2) * 30);
        const char* type = i % 3 == 1 ? "clipboard_copy" : "app_focus";
        conn.run(
            "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
            "VALUES (?, ?, ?, 'w', '')",
            {std::string(ts), std::string(type), std::string(apps[i % 3])});
      }
    }
    tx.commit();
  }

  // Everything a killed run may have touched is whole and sound.
  void expect_sound(const std::string& after) {
    SCOPED_TRACE(after);
    const auto check = store::query(box_.db(), "PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(store::value_text(check[0][0]), "ok");
    for (const char* name : {"last_run.json", "auth_state.json", "version_cache.json"}) {
      const auto text = core::read_file(box_.home() / name);
      if (!text) continue;
      const auto json = core::parse_json(*text);
      EXPECT_TRUE(json && json->is_object()) << name << ": " << *text;
    }
    // config.ini is rewritten by the sync (machine settings); every version keeps what the
    // consultant set.
    auto ini = core::read_file(box_.home() / "config.ini");
    ASSERT_TRUE(ini);
    // Key names are written in lower case.
    std::transform(ini->begin(), ini->end(), ini->begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(ini->find("client_key = acme\n"), std::string::npos) << *ini;
    EXPECT_NE(ini->find("anon_key = " + keys_.publishable + "\n"), std::string::npos) << *ini;
  }

  // Starts `args` and kills it after a random share of `full_run` seconds, `crash_runs()` times.
  void kill_at_random(const std::string& bin, const std::vector<std::string>& args,
                      const std::string& script, double speed, double full_run) {
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.0, full_run);
    for (int run = 0; run < crash_runs(); ++run) {
      const pid_t pid = e2e::start(box_, bin, args, script, speed);
      // Chooses the moment of the kill; nothing waits here for the program to reach a state.
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
      kill(pid, SIGKILL);
      e2e::finish(pid);
      expect_sound(fs::path(bin).filename().string() + " killed, run " + std::to_string(run));
    }
  }

  // Seconds a whole run of `args` takes (it must succeed).
  double whole_run(const std::string& bin, const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const int status = e2e::finish(e2e::start(box_, bin, args, "", 1), 120);
    EXPECT_EQ(status, 0) << box_.stdout_text();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  e2e::Sandbox box_;
  std::string config_;
  std::unique_ptr<ChildProcess> server_;
  ::korvel::testing::PrintedKeys keys_;
};

TEST_F(SharedDatabase, PipelineAndSyncKilledAnywhereLeaveSoundFilesAndTheNextNightWorks) {
  const double pipeline = whole_run(KORVEL_PIPELINE_BIN, {});
  kill_at_random(KORVEL_PIPELINE_BIN, {}, "", 1, pipeline);
  const double sync = whole_run(KORVEL_SYNC_BIN, {"--push"});
  kill_at_random(KORVEL_SYNC_BIN, {"--push"}, "", 1, sync);

  EXPECT_EQ(e2e::finish(e2e::start(box_, KORVEL_PIPELINE_BIN, {}, "", 1), 120), 0)
      << box_.stdout_text();
  const auto record = core::parse_json(core::read_file(box_.home() / "last_run.json").value());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->value("status", ""), "ok");
}

TEST_F(SharedDatabase, LoggerKilledWhileBusyLeavesASoundDatabaseAndStartsAgain) {
  const std::string script = busy_script(60);
  kill_at_random(KORVEL_LOGGER_BIN, {}, script, 20, 2.0);
  const auto rows = [&] {
    return std::get<std::int64_t>(store::query(box_.db(), "SELECT COUNT(*) FROM events")[0][0]);
  };
  const std::int64_t before = rows();
  const pid_t pid = e2e::start(box_, KORVEL_LOGGER_BIN, {}, script, 20);
  ASSERT_TRUE(e2e::wait_for_output(box_, "Logging started."));
  ASSERT_TRUE(e2e::wait_for_output(box_, "mouse_click |"));
  kill(pid, SIGTERM);  // acts as Quit
  EXPECT_EQ(e2e::finish(pid), 0) << box_.stdout_text();
  EXPECT_GT(rows(), before);
  expect_sound("after the last logger run");
}

std::int64_t contention_events() {
  const auto text = core::get_env("KORVEL_CONTENTION_EVENTS");
  return text ? std::stoll(*text) : 300000;
}

// A person's busy hours, written by SQL so that a million rows take seconds: 20,000 events a
// day, 1.5 s apart, from 2024-01-01 on.
void write_bulk_activity(const std::string& db, std::int64_t events) {
  store::create_table(db, store::kEventsTable);
  store::execute(
      db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
              std::to_string(events) +
              ") INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
              "SELECT strftime('%Y-%m-%dT%H:%M:%S', '2024-01-01 08:00:00', "
              "'+' || (i / 20000) || ' days', '+' || ((i % 20000) * 3 / 2) || ' seconds'), "
              "CASE i % 4 WHEN 0 THEN 'app_focus' WHEN 1 THEN 'mouse_click' "
              "WHEN 2 THEN 'clipboard_copy' ELSE 'keyboard_burst' END, "
              "CASE i % 3 WHEN 0 THEN 'EXCEL.EXE' WHEN 1 THEN 'chrome' ELSE 'OUTLOOK.EXE' END, "
              "'w', '' FROM n");
}

// Every 3 s of desktop time a new window in front, a click and a new copy; quits at `seconds`.
// Returns the script and the rows it should produce per event type.
std::pair<std::string, std::map<std::string, int>> steady_script(int seconds) {
  const char* windows[] = {R"({"title": "Summary - Budget.xlsx - Excel", "process": "EXCEL.EXE"})",
                           R"({"title": "Inbox - Mail", "process": "chrome.exe"})",
                           R"({"title": "notes.txt - Notepad", "process": "notepad.exe"})"};
  std::string script;
  std::map<std::string, int> expected;
  for (int t = 0, n = 0; t + 3 < seconds; t += 3, ++n) {
    const std::string at = std::to_string(t);
    const std::string later = std::to_string(t + 1.5);
    script += R"({"t": )" + at + R"(, "focus": )" + windows[n % 3] + "}\n";
    script += R"({"t": )" + later +
              R"(, "click": {"x": 5, "y": 7}})"
              "\n";
    script += R"({"t": )" + later + R"(, "clipboard": {"text": "copy )" + at + "\"}}\n";
    ++expected["app_focus"];
    ++expected["mouse_click"];
    ++expected["clipboard_copy"];
  }
  script += R"({"t": )" + std::to_string(seconds) +
            R"(, "tray": "quit"})"
            "\n";
  return {script, expected};
}

TEST_F(SharedDatabase, TheLoggerLosesNoRowWhileThePipelineReadsALargeDatabase) {
  const std::int64_t events = contention_events();
  write_bulk_activity(box_.db(), events);
  // The pipeline alone first: its length sets the logger's.
  const double alone = whole_run(KORVEL_PIPELINE_BIN, {});
  constexpr double kSpeed = 2;
  const int seconds = static_cast<int>((alone + 10) * kSpeed);
  const auto [script, expected] = steady_script(seconds);

  const pid_t logger = e2e::start(box_, KORVEL_LOGGER_BIN, {}, script, kSpeed);
  ASSERT_TRUE(e2e::wait_for_output(box_, "Logging started."));
  const auto start = std::chrono::steady_clock::now();
  const pid_t night = e2e::start(box_, KORVEL_PIPELINE_BIN, {}, "", 1, "pipeline.txt");
  EXPECT_EQ(e2e::finish(night, 600), 0) << core::read_file(box_.dir / "pipeline.txt").value_or("");
  const double together =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(e2e::finish(logger, seconds / kSpeed + 120), 0) << box_.stdout_text();

  std::map<std::string, int> written;
  for (const auto& row :
       store::query(box_.db(),
                    "SELECT event_type, COUNT(*) FROM events WHERE timestamp >= '2024-03-04' "
                    "GROUP BY event_type")) {
    written[store::value_text(row[0])] = static_cast<int>(std::get<std::int64_t>(row[1]));
  }
  EXPECT_EQ(written, expected) << box_.stdout_text();
  EXPECT_EQ(box_.log_text().find("Failed to log event"), std::string::npos) << box_.log_text();
  std::printf("contention: %lld events; pipeline %.1f s alone, %.1f s beside the logger\n",
              static_cast<long long>(events), alone, together);
}

}  // namespace
}  // namespace korvel
