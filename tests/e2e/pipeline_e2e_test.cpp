// A night of the real korvel-pipeline against a real korvel-cloud on a loopback port.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "child_process.h"
#include "cloud_keys.h"
#include "core/env.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "store/db.h"
#include "store/schema.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

class PipelineNight : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::korvel::testing::make_unique_temp_dir("korvel_night");
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    for (const char* v :
         {"SUPABASE_URL", "SUPABASE_ANON_KEY", "KORVEL_CLIENT_KEY", "KORVEL_VENDOR_URL",
          "KORVEL_PIPELINE_ENABLED", "KORVEL_DB_PATH", "KORVEL_AUDIT_MODE"}) {
      saved_.emplace_back(v, core::get_env(v));
      core::set_env(v, std::nullopt);
    }
    for (const char* v : {"KORVEL_HOME", "APPDATA"}) saved_.emplace_back(v, core::get_env(v));
    core::set_env("KORVEL_HOME", core::path_to_utf8(home()));
    core::set_env("APPDATA", core::path_to_utf8(root_ / "appdata"));
    keys_ = ::korvel::testing::printed_keys(admin({"add-client", "acme", "--name", "Acme Ltd"}));
    admin({"set-admin-email", "admin@consultancy.test"});
    server_ = std::make_unique<ChildProcess>(
        KORVEL_CLOUD_EXE, std::vector<std::string>{"--db", cloud_db(), "serve", "--port", "0",
                                                   "--outbox", outbox().string()});
    ASSERT_TRUE(server_->wait_for_output(
        [](const std::string& out) { return out.find(")\n") != std::string::npos; }));
    std::smatch m;
    const std::string out = server_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << out;
    base_ = "http://127.0.0.1:" + m[1].str() + "/";
    write_local_activity();
  }
  void TearDown() override {
    if (server_) server_->stop();
    for (const auto& [name, value] : saved_) core::set_env(name, value);
    fs::remove_all(root_);
  }

  fs::path home() const { return root_ / "home"; }
  fs::path outbox() const { return root_ / "outbox"; }
  std::string cloud_db() const { return core::path_to_utf8(root_ / "cloud.db"); }

  std::string admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> full = {"--db", cloud_db()};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_EXE, full, input);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  void write_config(bool with_supabase = true, const std::string& client_extra = "") {
    std::ofstream ini(home() / "config.ini");
    // As the silent install writes it: the publishable key and the enrolment secret.
    ini << "[client]\nNAME = Ada Park\nCLIENT_KEY = acme\nCOMPANY = Acme Ltd\n"
        << client_extra << "ENROLMENT_SECRET = " << keys_.secret << "\n";
    if (with_supabase)
      ini << "[supabase]\nURL = " << base_.substr(0, base_.size() - 1)
          << "\nANON_KEY = " << keys_.publishable << "\n";
    ini << "[vendor]\nBASE_URL = " << base_ << "\n[runtime]\nMACHINE_ID = M1\n";
  }

  // Six copies in Excel, each followed by a switch to the browser: one copy-paste flow.
  void write_local_activity() {
    const std::string db = core::path_to_utf8(home() / "korvel.db");
    store::create_table(db, store::kEventsTable);
    store::Connection conn(db);
    auto add = [&](const std::string& ts, const char* type, const char* app) {
      conn.run(
          "INSERT INTO events (timestamp, event_type, app_name, window_title, detail) "
          "VALUES (?, ?, ?, ?, '')",
          {ts, std::string(type), std::string(app), std::string("w")});
    };
    for (int i = 0; i < 6; ++i) {
      const std::string minute = (i * 5 < 10 ? "0" : "") + std::to_string(i * 5);
      add("2026-03-02T09:" + minute + ":00", "app_focus", "EXCEL.EXE");
      add("2026-03-02T09:" + minute + ":10", "clipboard_copy", "EXCEL.EXE");
      add("2026-03-02T09:" + minute + ":20", "app_focus", "chrome");
    }
  }

  // The `show` line that counts the client's sync_log rows, one per night that pushed.
  std::string sync_log_rows() {
    const std::string shown = admin({"show", "acme"});
    std::smatch m;
    return std::regex_search(shown, m, std::regex(R"(sync_log\s+[^\n]*)")) ? m.str() : "";
  }
  std::pair<int, std::string> night() { return ChildProcess::run(KORVEL_PIPELINE_EXE, {}); }
  std::string last_run_status() {
    auto j = core::parse_json(core::read_file(home() / "last_run.json").value_or(""));
    return j && j->is_object() ? j->value("status", "") : "";
  }
  size_t mails() const {
    if (!fs::exists(outbox())) return 0;
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(outbox()), fs::directory_iterator()));
  }
  std::string first_mail() const {
    for (const auto& e : fs::directory_iterator(outbox()))
      return core::read_file(e.path()).value_or("");
    return "";
  }

  fs::path root_;
  std::string base_;
  std::unique_ptr<ChildProcess> server_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  ::korvel::testing::PrintedKeys keys_;
};

TEST_F(PipelineNight, FullNightPushesPatternsAndRecordsOk) {
  write_config();
  auto [status, out] = night();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[1/5 Version check]\n  Version check skipped (http_404) \u2014 continuing."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Pipeline gate: enabled \u2014 continuing."), std::string::npos) << out;
  EXPECT_NE(out.find("[5/5 Push to Supabase]"), std::string::npos);
  EXPECT_NE(out.find("Pipeline complete \u2014 finished "), std::string::npos) << out;
  EXPECT_EQ(last_run_status(), "ok");
  const std::string shown = admin({"show", "acme"});
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(patterns\s+[1-9])"))) << shown << out;
  EXPECT_EQ(mails(), 0u);
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(sync_log\s+1 row)"))) << shown;
}

TEST_F(PipelineNight, SwitchOffInThePortalPausesTheSameNight) {
  write_config();
  admin({"publish-release", "3.1.0"});
  admin({"set-runtime", "acme", "--pipeline", "off"});
  auto [status, out] = night();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Sync gate: PAUSED by consultant portal at "), std::string::npos) << out;
  EXPECT_NE(out.find("Pipeline ended cleanly: sync paused by consultant."), std::string::npos);
  EXPECT_EQ(out.find("[5/5 Push to Supabase]"), std::string::npos) << out;
  EXPECT_EQ(out.find("Update notification"), std::string::npos) << out;
  EXPECT_EQ(last_run_status(), "sync_paused");
  EXPECT_EQ(mails(), 0u);
  const std::string shown = admin({"show", "acme"});
  EXPECT_FALSE(std::regex_search(shown, std::regex(R"(patterns\s+[1-9])"))) << shown;

  // The gate command reads the same switch.
  auto [gate_status, gate_out] = ChildProcess::run(KORVEL_GATE_EXE, {});
  EXPECT_EQ(gate_status, 1) << gate_out;
}

// The consultant's switch holds whatever config.ini holds: a tab a hand edit left in a value
// is written back with the switch, and a config.ini that cannot be rewritten at all still
// pauses the night the switch was pulled off.
TEST_F(PipelineNight, TheSwitchHoldsWithATabInAValueAndWithAReadOnlyConfig) {
  const struct Case {
    const char* name;
    bool switch_on;
    bool read_only;
  } cases[] = {{"tab, switch off", false, false},
               {"tab, switch on", true, false},
               {"read-only, switch off", false, true}};
  admin({"publish-release", "3.1.0"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin({"set-runtime", "acme", "--pipeline", c.switch_on ? "on" : "off"});
    fs::remove(home() / "last_run.json");
    write_config(true, "MAIN_TASKS = Invoices\tReconciliation\n");
    if (c.read_only) {
      fs::permissions(home() / "config.ini",
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    const std::string pushes_before = sync_log_rows();
    const size_t mails_before = mails();
    auto [status, out] = night();
    EXPECT_EQ(status, 0) << out;
    const std::string ini = core::read_file(home() / "config.ini").value_or("");
    EXPECT_NE(ini.find("Invoices\tReconciliation"), std::string::npos) << ini;
    if (c.read_only) {
      EXPECT_NE(out.find("  WARNING: could not write runtime config: "), std::string::npos) << out;
      EXPECT_EQ(ini.find("pipeline_enabled"), std::string::npos) << ini;
    } else {
      EXPECT_EQ(out.find("WARNING: could not write runtime config"), std::string::npos) << out;
      EXPECT_NE(ini.find(std::string("pipeline_enabled = ") + (c.switch_on ? "true" : "false")),
                std::string::npos)
          << ini;
      EXPECT_NE(ini.find("last_pull_at = "), std::string::npos) << ini;
      // The enrolment took its key, so the secret left config.ini with the tab still in it.
      EXPECT_EQ(ini.find("enrolment_secret"), std::string::npos) << ini;
    }
    if (c.switch_on) {
      EXPECT_NE(out.find("Pipeline gate: enabled \u2014 continuing."), std::string::npos) << out;
      EXPECT_EQ(last_run_status(), "ok");
      EXPECT_NE(sync_log_rows(), pushes_before);
      EXPECT_EQ(mails(), mails_before + 1) << "the update notice";
    } else {
      EXPECT_NE(out.find("Pipeline ended cleanly: sync paused by consultant."), std::string::npos)
          << out;
      EXPECT_EQ(out.find("[5/5 Push to Supabase]"), std::string::npos) << out;
      EXPECT_EQ(out.find("Update notification"), std::string::npos) << out;
      EXPECT_EQ(last_run_status(), "sync_paused");
      EXPECT_EQ(sync_log_rows(), pushes_before);
      EXPECT_EQ(mails(), mails_before);
    }
    fs::permissions(home() / "config.ini", fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(PipelineNight, MissingHostedDatabaseSettingsAbortAtThePull) {
  write_config(false);
  auto [status, out] = night();
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("  Step '2/5 Pull config' exited with code 1. Aborting."), std::string::npos)
      << out;
  EXPECT_EQ(out.find("[3/5 Pattern engine]"), std::string::npos);
}

TEST_F(PipelineNight, UpdateFoundFlagsTheProfileAndNotifiesEvenAfterAFailedPush) {
  write_config();
  admin({"publish-release", "3.1.0"});  // no download URL in the manifest
  auto [status, out] = night();
  EXPECT_EQ(status, 0) << out;
  const std::string host = base_.substr(7, base_.find(':', 7) - 7);
  EXPECT_NE(out.find("  \u26a0 Update available: v3.0.0 \u2192 v3.1.0 (from " + host + ")\n" +
                     "    Download: " + base_ + "download\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(", update available\\)\n"))) << out;
  const size_t notice = out.find("  Update notification: email sent to admin (v3.1.0).");
  ASSERT_NE(notice, std::string::npos) << out;
  EXPECT_GT(notice, out.find("[5/5 Push to Supabase]"));
  ASSERT_EQ(mails(), 1u);
  // The mail names the version; its links come from the published release (none here),
  // never from what the agent sent.
  EXPECT_NE(first_mail().find("version 3.1.0 is available"), std::string::npos) << first_mail();
  EXPECT_EQ(first_mail().find("Download: "), std::string::npos) << first_mail();

  // Next night every dataset is refused; the (cached) update is still reported afterwards,
  // and the server, which no longer knows the machine, refuses its notice too.
  admin({"revoke", "acme", "M1"});
  auto [again_status, again] = night();
  EXPECT_EQ(again_status, 0) << again;
  EXPECT_NE(again.find("(from cache)"), std::string::npos) << again;
  EXPECT_EQ(last_run_status(), "error");
  const size_t skipped = again.find("  Update notification: server returned 403 \u2014 skipping.");
  ASSERT_NE(skipped, std::string::npos) << again;
  EXPECT_GT(skipped, again.find("\u26a0 SYNC COMPLETED WITH ERRORS"));
  EXPECT_EQ(mails(), 1u);
}

TEST(PipelineInterrupt, CtrlCEndsTheRunWithStatusOne) {
  // The manifest request never gets an answer, so the run is still in step 1 when Ctrl+C comes.
  korvel::testing::TestHttpServer stalling(
      [](const auto&) { return korvel::testing::Reply::stall(); });
  const fs::path home = ::korvel::testing::make_unique_temp_dir("korvel_night_interrupt");
  fs::remove_all(home);
  fs::create_directories(home);
  std::ofstream(home / "config.ini") << "[vendor]\nBASE_URL = " << stalling.url("/") << "\n";
  const auto saved = core::get_env("KORVEL_HOME");
  core::set_env("KORVEL_HOME", core::path_to_utf8(home));
  const std::string out = core::path_to_utf8(home / "out.txt");
  const int raw = std::system(("timeout --preserve-status -s INT 2 '" +
                               std::string(KORVEL_PIPELINE_EXE) + "' > '" + out + "' 2>&1")
                                  .c_str());
  core::set_env("KORVEL_HOME", saved);
  EXPECT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string text = core::read_file(out).value_or("");
  EXPECT_NE(text.find("[1/5 Version check]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPipeline interrupted by user.\n"), std::string::npos) << text;
  fs::remove_all(home);
}

TEST(GateCommand, AnUnreadableSwitchIsNeitherEnabledNorPaused) {
  const fs::path home = ::korvel::testing::make_unique_temp_dir("korvel_gate_undecided");
  fs::remove_all(home);
  fs::create_directories(home);
  std::ofstream(home / "config.ini") << "PIPELINE_ENABLED = off\n";  // no section header
  const auto saved_home = core::get_env("KORVEL_HOME");
  const auto saved_switch = core::get_env("KORVEL_PIPELINE_ENABLED");
  core::set_env("KORVEL_HOME", core::path_to_utf8(home));
  core::set_env("KORVEL_PIPELINE_ENABLED", std::nullopt);
  auto [status, out] = ChildProcess::run(KORVEL_GATE_EXE, {});
  core::set_env("KORVEL_HOME", saved_home);
  core::set_env("KORVEL_PIPELINE_ENABLED", saved_switch);
  EXPECT_EQ(status, 3) << out;
  EXPECT_NE(out.find("Sync gate failed: "), std::string::npos) << out;
  fs::remove_all(home);
}

}  // namespace
}  // namespace korvel
