// A session refresh from end to end with machine keys: the machine enrols on its first push,
// korvel-cloud ends its session, korvel-sync --push records the rejection, the real
// korvel-logger on a replayed desktop (sped-up clock) surfaces it, its replayed dialog sends
// the link, the test opens the e-mailed link and presses its confirm button, and the state
// clears and pushes are accepted again. A revoked machine gets no link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "child_process.h"
#include "cloud_keys.h"
#include "core/env.h"
#include "core/text_file.h"
#include "platform/http_client.h"
#include "sync/enrolment.h"
#include "temp_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

class RefreshE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::korvel::testing::make_unique_temp_dir("korvel_refresh");
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    for (const char* v : {"SUPABASE_URL", "SUPABASE_ANON_KEY", "KORVEL_CLIENT_KEY",
                          "KORVEL_VENDOR_URL", "KORVEL_PIPELINE_ENABLED", "KORVEL_DB_PATH",
                          "KORVEL_AUDIT_MODE", "KORVEL_HOME", "APPDATA", "KORVEL_PLATFORM",
                          "KORVEL_REPLAY", "KORVEL_CLOCK_SPEED", "KORVEL_CLOCK_START"}) {
      saved_.emplace_back(v, core::get_env(v));
      core::set_env(v, std::nullopt);
    }
    core::set_env("KORVEL_HOME", core::path_to_utf8(root_ / "home"));
    core::set_env("APPDATA", core::path_to_utf8(root_ / "appdata"));
    const auto keys = ::korvel::testing::printed_keys(
        admin({"add-client", "acme", "--name", "Acme Ltd", "--email", "ada@acme.test"}));
    server_ = std::make_unique<ChildProcess>(
        KORVEL_CLOUD_EXE, std::vector<std::string>{"--db", cloud_db(), "serve", "--port", "0",
                                                   "--outbox", core::path_to_utf8(outbox())});
    ASSERT_TRUE(server_->wait_for_output(
        [](const std::string& out) { return out.find(")\n") != std::string::npos; }));
    std::smatch m;
    const std::string out = server_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << out;
    base_ = "http://127.0.0.1:" + m[1].str() + "/";
    std::ofstream ini(root_ / "home" / "config.ini");
    ini << "[client]\nNAME = Ada Park\nCLIENT_KEY = acme\nCOMPANY = Acme Ltd\n"
        << "ENROLMENT_SECRET = " << keys.secret << "\n"
        << "[supabase]\nURL = " << base_.substr(0, base_.size() - 1)
        << "\nANON_KEY = " << keys.publishable << "\n[vendor]\nBASE_URL = " << base_
        << "\n[runtime]\nMACHINE_ID = M1\n";
  }
  void TearDown() override {
    if (logger_) logger_->stop();
    if (server_) server_->stop();
    for (const auto& [name, value] : saved_) core::set_env(name, value);
    fs::remove_all(root_);
  }

  fs::path outbox() const { return root_ / "outbox"; }
  fs::path auth_state() const { return root_ / "appdata" / "Korvel" / "auth_state.json"; }
  std::string error_log() const {
    return core::read_file(root_ / "appdata" / "Korvel" / "korvel_errors.log").value_or("");
  }
  std::string cloud_db() const { return core::path_to_utf8(root_ / "cloud.db"); }

  std::string admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> full = {"--db", cloud_db()};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_EXE, full, input);
    EXPECT_EQ(status, 0) << output;
    return output;
  }
  std::pair<int, std::string> push() { return ChildProcess::run(KORVEL_SYNC_EXE, {"--push"}); }

  // A request to the server as a browser or the agent sends it.
  platform::HttpResponse send(platform::HttpRequest request) {
    request.timeout(10);
    const auto result = http_->send(request);
    EXPECT_TRUE(std::holds_alternative<platform::HttpResponse>(result));
    if (!std::holds_alternative<platform::HttpResponse>(result)) return {};
    return std::get<platform::HttpResponse>(result);
  }

  // The refresh link from the one e-mail in the outbox.
  std::string mailed_link() const {
    if (!fs::exists(outbox())) return "";
    for (const auto& e : fs::directory_iterator(outbox())) {
      const std::string mail = core::read_file(e.path()).value_or("");
      std::smatch m;
      if (std::regex_search(mail, m,
                            std::regex(R"((http://\S+/reauth/claim\?t=[A-Za-z0-9_\-]+))"))) {
        return m[1].str();
      }
    }
    return "";
  }

  fs::path root_;
  std::string base_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> logger_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::unique_ptr<platform::HttpClient> http_ = platform::make_http_client();
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(RefreshE2e, ALapsedSessionIsRefreshedThroughTheTrayAndTheMailedLink) {
  // The first push enrols the machine, which admits it.
  auto [first_status, first_out] = push();
  ASSERT_EQ(first_status, 0) << first_out;
  ASSERT_TRUE(fs::exists(root_ / "home" / "machine_key.dat"));
  admin({"lapse", "acme", "M1"});
  auto [rejected_status, rejected_out] = push();
  EXPECT_TRUE(has(rejected_out, "auth_failed")) << rejected_out;
  ASSERT_TRUE(fs::exists(auth_state())) << rejected_out;

  // At 120 times real speed the tray's minute is half a second; the dialog's checks come
  // every 25 ms and its half hour lasts 15 s.
  const std::string script =
      "{\"t\": 0, \"focus\": {\"title\": \"Inbox - Outlook\", \"process\": \"OUTLOOK.EXE\"}}\n"
      "{\"t\": 65, \"tray\": \"refresh\"}\n"
      "{\"t\": 70, \"dialog\": \"primary\"}\n"
      "{\"t\": 1200, \"dialog\": \"primary\"}\n";
  core::write_file_atomic(root_ / "day.jsonl", script);
  core::set_env("KORVEL_PLATFORM", "replay");
  core::set_env("KORVEL_REPLAY", core::path_to_utf8(root_ / "day.jsonl"));
  core::set_env("KORVEL_CLOCK_SPEED", "120");
  logger_ = std::make_unique<ChildProcess>(KORVEL_LOGGER_EXE, std::vector<std::string>{});

  // Surfaced at the first minute, the item chosen, the link sent.
  ASSERT_TRUE(logger_->wait_for_output([](const std::string& out) {
    return has(out, "dialog: SENT — Check your inbox");
  })) << logger_->output();
  const std::string shown = logger_->output();
  EXPECT_TRUE(has(shown, "tray: title → Korvel — refresh needed")) << shown;
  EXPECT_TRUE(has(shown,
                  "tray: notification → Korvel — quick refresh needed: Right-click the "
                  "Korvel icon and choose Refresh session."))
      << shown;
  EXPECT_TRUE(has(shown, "tray: menu choice → Refresh session…")) << shown;
  EXPECT_TRUE(has(shown, "dialog: window \"Korvel — refresh session\" opened")) << shown;
  EXPECT_TRUE(has(shown, "dialog: QUICK REFRESH — Refresh your Korvel session")) << shown;
  EXPECT_TRUE(has(error_log(), "[INFO] Reauth state poll thread started (60s interval).\n"))
      << error_log();
  EXPECT_TRUE(has(error_log(), "[INFO] reauth: needs_reauth state surfaced to user"))
      << error_log();

  // The user opens the e-mailed link: a page with one confirm button, nothing claimed yet.
  const std::string link = mailed_link();
  ASSERT_FALSE(link.empty());
  platform::HttpRequest open_link;
  open_link.url = link;
  const auto page = send(open_link);
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "<form method=\"post\"")) << page.body;
  EXPECT_TRUE(has(admin({"show", "acme"}), "session lapsed"));
  // A post from another site's page is refused; the button's own post claims it.
  platform::HttpRequest confirm;
  confirm.method = "POST";
  confirm.url = link;
  confirm.headers = {{"Origin", "http://evil.example"}};
  EXPECT_EQ(send(confirm).status, 403);
  EXPECT_TRUE(has(admin({"show", "acme"}), "session lapsed"));
  confirm.headers = {{"Origin", base_.substr(0, base_.size() - 1)}};
  EXPECT_EQ(send(confirm).status, 200);

  // The dialog sees the claim, the state file goes, "Sync now" pushes, the tray reverts.
  ASSERT_TRUE(logger_->wait_for_output([](const std::string& out) {
    return has(out, "dialog: REFRESHED — You're all set.");
  })) << logger_->output();
  EXPECT_FALSE(fs::exists(auth_state()));
  ASSERT_TRUE(logger_->wait_for_output([](const std::string& out) {
    return has(out, "reauth: background sync finished with status") &&
           has(out, "reauth: state cleared, tray icon reverted");
  })) << logger_->output();
  const std::string after = logger_->output();
  EXPECT_TRUE(has(after, "dialog: SYNCING — Syncing your data…")) << after;
  EXPECT_TRUE(has(after, "dialog: window closed")) << after;
  EXPECT_TRUE(has(after, "tray: title → Korvel — logging active")) << after;
  EXPECT_TRUE(has(after, "reauth: background sync finished with status 0")) << after;
  EXPECT_FALSE(fs::exists(auth_state()));
  const std::string log = error_log();
  EXPECT_TRUE(has(log, "[INFO] reauth: auth state cleared after successful sync")) << log;
  EXPECT_FALSE(has(log, "snoozed")) << log;

  // The next push is accepted.
  auto [status, out] = push();
  EXPECT_EQ(status, 0) << out;
  EXPECT_FALSE(has(out, "auth_failed")) << out;
  EXPECT_FALSE(fs::exists(auth_state()));
  const std::string show = admin({"show", "acme"});
  EXPECT_TRUE(
      std::regex_search(show, std::regex(R"(clients\s+1 row stored; last push \S+ from M1)")))
      << show;
}

TEST_F(RefreshE2e, ARevokedMachineGetsNoLink) {
  auto [first_status, first_out] = push();
  ASSERT_EQ(first_status, 0) << first_out;
  const auto key = sync::held_machine_key(root_ / "home");
  ASSERT_TRUE(key);
  admin({"revoke", "acme", "M1"});
  auto [status, out] = push();
  EXPECT_TRUE(has(out, "auth_failed")) << out;
  // What the dialog's "send link" asks, with the key the machine still holds.
  platform::HttpRequest start;
  start.method = "POST";
  start.url = base_ + "api/reauth_start.php?action=start";
  start.headers = {{"Content-Type", "application/json"}, {sync::MACHINE_KEY_HEADER, *key}};
  start.body = R"({"client_key": "acme", "machine_id": "M1"})";
  const auto refused = send(start);
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(has(refused.body, "auth_failed")) << refused.body;
  EXPECT_EQ(mailed_link(), "");
}

}  // namespace
}  // namespace korvel
