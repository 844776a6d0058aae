// One audit from capture to the client report with no hand-made rows: a replayed morning in
// the real korvel-logger, korvel-patterns, korvel-recommend, the nightly korvel-pipeline
// pushing to a real korvel-cloud, and korvel-dashboard filling the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "child_process.h"
#include "cloud_keys.h"
#include "core/env.h"
#include "core/text_file.h"
#include "logger_process.h"
#include "store/db.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

// Ten rounds of copying in Excel and pasting in the browser, twelve clock seconds each way;
// then, as other work, eight rounds of copying from a mail into a Word letter.
std::string morning() {
  std::string s;
  auto focus = [&s](int t, const std::string& title, const std::string& process) {
    s += R"({"t": )" + std::to_string(t) + R"(, "focus": {"title": ")" + title +
         R"(", "process": ")" + process + R"("}})" + "\n";
  };
  for (int i = 0; i < 10; ++i) {
    const int t = i * 24;
    s += R"({"t": )" + std::to_string(t) +
         R"(, "focus": {"title": "Invoices - Book.xlsx - Excel", "process": "EXCEL.EXE"}})"
         "\n";
    s += R"({"t": )" + std::to_string(t + 4) + R"(, "clipboard": {"text": "INV-)" +
         std::to_string(i) +
         R"(\t120.00\r\n"}})"
         "\n";
    s += R"({"t": )" + std::to_string(t + 12) +
         R"(, "focus": {"title": "Carrier portal - Google Chrome", "process": "chrome.exe"}})"
         "\n";
  }
  for (int i = 0; i < 8; ++i) {
    const int t = 240 + i * 20;
    focus(t, "Orders - pat@example.test - Outlook", "OUTLOOK.EXE");
    s += R"({"t": )" + std::to_string(t + 4) + R"(, "clipboard": {"text": "Order )" +
         std::to_string(i) + R"("}})" + "\n";
    focus(t + 10, "Letter.docx - Word", "WINWORD.EXE");
  }
  focus(400, "notes.txt - Notepad", "notepad.exe");
  s += R"({"t": 410, "tray": "quit"})"
       "\n";
  return s;
}

class RecommendAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v :
         {"KORVEL_HOME", "APPDATA", "KORVEL_DB_PATH", "KORVEL_AUDIT_MODE", "KORVEL_CLIENT_KEY",
          "KORVEL_VENDOR_URL", "KORVEL_PIPELINE_ENABLED", "SUPABASE_URL", "SUPABASE_ANON_KEY",
          "ANTHROPIC_API_KEY", "KORVEL_AI_URL", "KORVEL_PLATFORM", "KORVEL_REPLAY",
          "KORVEL_CLOCK_SPEED", "KORVEL_CLOCK_START"}) {
      saved_.emplace_back(v, core::get_env(v));
      core::set_env(v, std::nullopt);
    }
    core::set_env("KORVEL_HOME", core::path_to_utf8(box_.home()));
    core::set_env("APPDATA", core::path_to_utf8(box_.dir / "appdata"));
    keys_ = ::korvel::testing::printed_keys(admin({"add-client", "acme", "--name", "Acme Ltd"}));
    server_ = std::make_unique<ChildProcess>(
        KORVEL_CLOUD_EXE,
        std::vector<std::string>{"--db", cloud_db(), "serve", "--port", "0", "--outbox",
                                 core::path_to_utf8(box_.dir / "outbox")});
    ASSERT_TRUE(server_->wait_for_output(
        [](const std::string& out) { return out.find(")\n") != std::string::npos; }));
    std::smatch m;
    const std::string out = server_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << out;
    const std::string base = "http://127.0.0.1:" + m[1].str() + "/";
    std::ofstream ini(box_.home() / "config.ini");
    ini << "[client]\nNAME = Acme Ltd\nCLIENT_KEY = acme\nINDUSTRY = Freight\n"
        << "ENROLMENT_SECRET = " << keys_.secret << "\n"
        << "[supabase]\nURL = " << base.substr(0, base.size() - 1)
        << "\nANON_KEY = " << keys_.publishable << "\n[vendor]\nBASE_URL = " << base
        << "\n[runtime]\nMACHINE_ID = M1\n";
  }
  void TearDown() override {
    if (server_) server_->stop();
    for (const auto& [name, value] : saved_) core::set_env(name, value);
  }

  std::string cloud_db() const { return core::path_to_utf8(box_.dir / "cloud.db"); }
  std::string admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> full = {"--db", cloud_db()};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_EXE, full, input);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  e2e::Sandbox box_;
  std::unique_ptr<ChildProcess> server_;
  ::korvel::testing::PrintedKeys keys_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RecommendAudit, AReplayedMorningEndsAsPrioritisedRecommendationsInReportAndCloud) {
  ASSERT_EQ(e2e::finish(e2e::start(box_, KORVEL_LOGGER_BIN, {}, morning(), 10)), 0)
      << box_.stdout_text();

  auto [p_status, p_out] = ChildProcess::run(KORVEL_PATTERNS_EXE, {});
  ASSERT_EQ(p_status, 0) << p_out;
  auto [r_status, r_out] = ChildProcess::run(KORVEL_RECOMMEND_EXE, {});
  ASSERT_EQ(r_status, 0) << r_out;
  EXPECT_NE(r_out.find("  ✓ Stop re-keying data between Google Chrome and Microsoft Excel — "),
            std::string::npos)
      << r_out << p_out;

  const auto local = store::query(box_.db(),
                                  "SELECT pattern_type, recommendation, time_saving_per_day FROM "
                                  "recommendations ORDER BY priority_score DESC");
  ASSERT_GE(local.size(), 2u) << r_out;
  std::vector<std::string> titles;
  for (const auto& row : local) {
    const std::string text = store::value_text(row[1]);
    titles.push_back(text.substr(0, text.find('.')));
    EXPECT_TRUE(std::regex_match(store::value_text(row[2]), std::regex(R"(\d+\.\d min)")));
  }
  // The copies, the switching and the short visits of one piece of work are one
  // recommendation; the other work is its own.
  EXPECT_EQ(std::count(titles.begin(), titles.end(),
                       "Stop re-keying data between Google Chrome and Microsoft Excel"),
            1)
      << r_out;
  EXPECT_EQ(std::count_if(titles.begin(), titles.end(),
                          [](const std::string& t) {
                            return t.ends_with(" between Microsoft Outlook and Microsoft Word");
                          }),
            1)
      << r_out;
  // Rerunning changes nothing.
  auto [again_status, again_out] = ChildProcess::run(KORVEL_RECOMMEND_EXE, {});
  EXPECT_EQ(again_status, 0);
  EXPECT_NE(again_out.find("0 new, 0 updated, " + std::to_string(local.size()) + " unchanged"),
            std::string::npos)
      << again_out;

  auto [n_status, n_out] = ChildProcess::run(KORVEL_PIPELINE_EXE, {});
  EXPECT_EQ(n_status, 0) << n_out;
  EXPECT_NE(n_out.find("✓ " + std::to_string(local.size()) + " recommendations synced"),
            std::string::npos)
      << n_out;
  const std::string shown = admin({"show", "acme"});
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("recommendations\\s+" + std::to_string(local.size()) + " rows")))
      << shown;

  fs::create_directories(box_.dir / "report");
  fs::copy_file(fs::path(KORVEL_SOURCE_DIR) / "assets/dashboard/Korvel_Client_Dashboard.html",
                box_.dir / "report/Korvel_Client_Dashboard.html");
  auto [d_status, d_out] =
      ChildProcess::run("/bin/sh", {"-c", "cd '" + core::path_to_utf8(box_.dir / "report") +
                                              "' && '" + KORVEL_DASHBOARD_EXE + "'"});
  ASSERT_EQ(d_status, 0) << d_out;
  const std::string page =
      core::read_file(box_.dir / "report/Korvel_Client_Dashboard.html").value_or("");
  size_t last = 0;
  for (const auto& title : titles) {
    const size_t at = page.find("\"title\": \"" + title + "\"");
    ASSERT_NE(at, std::string::npos) << title;
    EXPECT_GT(at, last) << title << " is out of priority order";
    last = at;
  }
}

}  // namespace
}  // namespace korvel
