// korvel-cloud hands its mail to an SMTP relay: a test relay started here (STARTTLS with its
// own certificate, a password) receives a refresh-link mail; a relay that will not encrypt
// gets nothing, a refusing one leaves the mail waiting and the portal says so; settings that
// cannot work stop the server at start.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "child_process.h"
#include "cloud_keys.h"
#include "core/env.h"
#include "core/json_text.h"
#include "core/text_file.h"
#include "core/utf8.h"
#include "temp_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

constexpr char kRelayPassword[] = "relay secret 7f3a";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MailDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_password_ = core::get_env("KORVEL_CLOUD_SMTP_PASSWORD");
    core::set_env("KORVEL_CLOUD_SMTP_PASSWORD", kRelayPassword);
    keys_ = ::korvel::testing::printed_keys(
        admin({"add-client", "acme", "--name", "Acme Ltd", "--email", "it@acme.test"}));
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (relay_) relay_->stop();
    core::set_env("KORVEL_CLOUD_SMTP_PASSWORD", saved_password_);
  }

  std::string db() const { return core::path_to_utf8(dir_ / "cloud.db"); }
  fs::path received() const { return dir_ / "relay"; }
  fs::path outbox() const { return dir_ / "outbox"; }

  std::string admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> full = {"--db", db()};
    full.insert(full.end(), args.begin(), args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_BINARY, full, input);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  void start_relay(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        KORVEL_SMTP_TEST_SERVER, core::path_to_utf8(received()), "--user", "relay", "--password",
        kRelayPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    relay_ = std::make_unique<ChildProcess>(KORVEL_PYTHON, args);
    ASSERT_TRUE(relay_->wait_for_output([](const std::string& out) {
      return out.find("port ") != std::string::npos && out.find('\n') != std::string::npos;
    })) << relay_->output();
    relay_port_ = std::stoi(relay_->output().substr(relay_->output().find("port ") + 5));
  }

  void start_server() {
    server_ = std::make_unique<ChildProcess>(
        KORVEL_CLOUD_BINARY,
        std::vector<std::string>{"--db", db(), "serve", "--port", "0", "--outbox",
                                 core::path_to_utf8(outbox()), "--smtp-url",
                                 "smtp://127.0.0.1:" + std::to_string(relay_port_), "--mail-from",
                                 "korvel@consultancy.test", "--smtp-user", "relay",
                                 "--smtp-ca-file", core::path_to_utf8(received() / "cert.pem")});
    ASSERT_TRUE(server_->wait_for_text("Mail goes to smtp://")) << server_->output();
    std::smatch m;
    const std::string out = server_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(127\.0\.0\.1:(\d+)/)"))) << out;
    server_port_ = std::stoi(m[1].str());
    http_ = std::make_unique<httplib::Client>("127.0.0.1", server_port_);
  }

  // Enrols M1, ends its session and asks for a refresh link, which is mailed to the client.
  void ask_for_a_refresh_link() {
    auto enrolled =
        http_->Post("/api/enroll.php",
                    R"({"client_key": "acme", "machine_id": "M1", "enrolment_secret": ")" +
                        keys_.secret + R"("})",
                    "application/json");
    ASSERT_TRUE(enrolled);
    ASSERT_EQ(enrolled->status, 200) << enrolled->body;
    const auto answer = core::parse_json(enrolled->body);
    ASSERT_TRUE(answer);
    const std::string key = (*answer)["machine_key"].get<std::string>();
    admin({"lapse", "acme", "M1"});
    auto started =
        http_->Post("/api/reauth_start.php?action=start", {{"X-Korvel-Machine-Key", key}},
                    R"({"client_key": "acme", "machine_id": "M1"})", "application/json");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
  }

  // The relay's n-th received message, once it is there (a hung server fails the wait).
  std::string received_mail(int n = 1) {
    const fs::path file =
        received() / (std::string(n < 10 ? "00" : "0") + std::to_string(n) + ".eml");
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(file)) return core::read_file(file).value_or("");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  ::korvel::testing::TempDir dir_{"korvel-mail"};
  std::optional<std::string> saved_password_;
  ::korvel::testing::PrintedKeys keys_;
  std::unique_ptr<ChildProcess> relay_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<httplib::Client> http_;
  int relay_port_ = 0;
  int server_port_ = 0;
};

TEST_F(MailDeliveryTest, RefreshLinkAndPasswordResetMailsReachTheRelayOverStarttls) {
  ASSERT_NO_FATAL_FAILURE(start_relay());
  admin({"add-user", "ann@consultancy.test"}, "a long enough password\n");
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(ask_for_a_refresh_link());
  const std::string mail = received_mail();
  ASSERT_FALSE(mail.empty()) << server_->output();
  EXPECT_TRUE(has(mail, "X-Envelope-From: <korvel@consultancy.test>\r\n")) << mail;
  EXPECT_TRUE(has(mail, "X-Envelope-To: <it@acme.test>\r\n")) << mail;
  EXPECT_TRUE(has(mail, "X-Tls: yes\r\n")) << mail;
  EXPECT_TRUE(has(mail, "From: korvel@consultancy.test\r\n")) << mail;
  EXPECT_TRUE(std::regex_search(mail, std::regex(R"(/reauth/claim\?t=[0-9a-f]{64})"))) << mail;
  ASSERT_TRUE(server_->wait_for_text("mail: 1 delivered")) << server_->output();
  EXPECT_TRUE(fs::is_empty(outbox()));

  // A forgotten password, asked for on the sign-in page.
  const std::string origin = "http://127.0.0.1:" + std::to_string(server_port_);
  auto forgot = http_->Post("/sign-in/forgot", {{"Origin", origin}}, "email=ann%40consultancy.test",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(forgot);
  EXPECT_EQ(forgot->status, 200) << forgot->body;
  const std::string reset = received_mail(2);
  EXPECT_TRUE(has(reset, "X-Envelope-To: <ann@consultancy.test>\r\n")) << reset;
  EXPECT_TRUE(has(reset, "Subject: Choose a new Korvel password\r\n")) << reset;
  EXPECT_TRUE(std::regex_search(reset, std::regex(R"(/sign-in/reset\?t=\d+\.\d+\.[0-9a-f]{64})")))
      << reset;
  EXPECT_FALSE(has(server_->output(), kRelayPassword));
}

TEST_F(MailDeliveryTest, ARelayThatWillNotEncryptIsSentNothing) {
  ASSERT_NO_FATAL_FAILURE(start_relay({"--no-starttls"}));
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(ask_for_a_refresh_link());
  ASSERT_TRUE(server_->wait_for_text("mail not delivered: ")) << server_->output();
  EXPECT_FALSE(fs::exists(received() / "001.eml"));
  EXPECT_TRUE(has(server_->output(), "(attempt 1 of 10)")) << server_->output();
  EXPECT_FALSE(has(server_->output(), kRelayPassword));
}

TEST_F(MailDeliveryTest, MailTheRelayRefusesWaitsAndTheAdministratorSeesIt) {
  ASSERT_NO_FATAL_FAILURE(start_relay({"--refuse-rcpt"}));
  admin({"add-user", "root@consultancy.test"}, "a long admin password\n");
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(ask_for_a_refresh_link());
  ASSERT_TRUE(server_->wait_for_text("mail not delivered: ")) << server_->output();
  EXPECT_TRUE(has(server_->output(), "451")) << server_->output();
  admin({"make-admin", "root@consultancy.test"});
  const std::string issued = admin({"issue-token", "root@consultancy.test", "--label", "t"});
  const std::string token = core::trim(issued.substr(issued.rfind(':') + 1));
  auto page = http_->Get("/", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(page);
  EXPECT_TRUE(has(page->body, "Mail: 1 message not delivered yet; the server tries again later."))
      << page->body;
}

TEST(MailSettings, SettingsThatCannotWorkStopTheServerAtStart) {
  ::korvel::testing::TempDir dir{"korvel-mail-settings"};
  const std::string db = core::path_to_utf8(dir / "cloud.db");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--smtp-url", "http://mail.example.test", "--mail-from", "k@c.test"}, "smtp://"},
      {{"--smtp-url", "smtp://mail.example.test"}, "--mail-from"},
      {{"--smtp-url", "smtp://mail.example.test", "--mail-from", "k@c.test", "--smtp-plain", "on"},
       "only to a relay on this machine"},
      {{"--mail-from", "k@c.test"}, "--mail-from needs --smtp-url"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--db", db, "serve", "--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto [status, output] = ChildProcess::run(KORVEL_CLOUD_BINARY, args);
    EXPECT_EQ(status, 2) << output;
    EXPECT_TRUE(has(output, c.says)) << output;
  }
}

}  // namespace
}  // namespace korvel
