#include "services/cloud/api/update.h"

#include "cloud_fixture.h"

namespace korvel::cloud::testing {
namespace {

class UpdateApiTest : public CloudFixture {
 protected:
  UpdateApiTest() {
    enrolled_client("acme", {"M1"});
    set_setting(db, kAdminEmailSetting, "admin@consult.test");
  }
  // The notice as the agent sends it, with the key of `machine` of `client` unless `key` is
  // given.
  core::Json notify(const std::string& client, const std::string& latest, int status = 200,
                    const std::optional<std::string>& key = std::nullopt) {
    const std::string machine = client == "acme" ? "M1" : "G1";
    const Reply r = notify_update(service,
                                  R"({"client_key": ")" + client +
                                      R"(", "current_version": "3.0.0", )"
                                      R"("latest_version": ")" +
                                      latest +
                                      R"(", "download_url": "", "changelog_url": "", )"
                                      R"("changelog_summary": ""})",
                                  key.value_or(machine_key(client, machine)));
    EXPECT_EQ(r.status, status) << r.body;
    return body_json(r.body);
  }
};

TEST_P(UpdateApiTest, OneNoticePerClientAndVersion) {
  EXPECT_EQ(core::dumps(notify("acme", "3.1.0")), R"({"ok": true, "notified": true})");
  EXPECT_EQ(core::dumps(notify("acme", "3.1.0")), R"({"ok": true, "skip": true})");
  EXPECT_EQ(notify("acme", "3.2.0")["notified"], true);
  const auto mails = outbox_messages();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(mails[0].find("To: admin@consult.test"), std::string::npos);
  EXPECT_NE(mails[0].find("version 3.1.0 is available"), std::string::npos);

  EXPECT_EQ(notify_update(service, "{}", machine_key("acme", "M1")).status, 400);
  EXPECT_EQ(notify_update(service, "not json", machine_key("acme", "M1")).status, 400);
  EXPECT_EQ(outbox_messages().size(), 2u);
}

TEST_P(UpdateApiTest, OnlyAnAdmittedMachineOfTheClientMayAskForAMail) {
  enrolled_client("globex", {"G1"});
  const std::string huge(1024 * 1024, 'c');
  struct Case {
    const char* name;
    std::string client;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"stranger knowing the client key", "acme", ""},
      {"made-up key", "acme", std::string(64, 'f')},
      {"B's machine key for A", "acme", machine_key("globex", "G1")},
      {"unknown client", "initech", machine_key("acme", "M1")},
      {"1 MB client key", huge, machine_key("acme", "M1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_text.str("");
    const auto answer = notify(c.client, "3.1.0", 403, c.key);
    EXPECT_EQ(answer["error"], "auth_failed");
    EXPECT_LE(log_text.str().size(), 400u);
  }
  lapse_machine(db, "acme", "M1");
  EXPECT_EQ(notify("acme", "3.1.0", 403)["error"], "auth_failed");
  EXPECT_TRUE(outbox_messages().empty());
  EXPECT_TRUE(db.query("SELECT * FROM update_notices").empty());
  EXPECT_TRUE(db.query("SELECT * FROM mail_sent").empty());
}

TEST_P(UpdateApiTest, ManifestIsServedOncePublished) {
  EXPECT_EQ(latest_manifest(service).status, 404);
  publish_release(db, {"3.1.0",
                       std::string("https://example.test/korvel-3.1.0.exe"),
                       std::nullopt,
                       std::string("2025-09-01"),
                       {},
                       {}});
  const Reply r = latest_manifest(service);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(
      r.body,
      R"({"latest_version": "3.1.0", "download_url": "https://example.test/korvel-3.1.0.exe", )"
      R"("force_update_before": "2025-09-01"})");
  EXPECT_THROW(publish_release(db, {"", {}, {}, {}, {}, {}}), std::invalid_argument);
  EXPECT_EQ(latest_manifest(service).body, r.body);
}

TEST_P(UpdateApiTest, FallbackPagesLinkOnlyToWebAddresses) {
  publish_release(db, {"3.1.0<b>",
                       std::string("javascript:alert(1)"),
                       std::string("https://example.test/changes?a=1&b=2"),
                       std::nullopt,
                       {},
                       {}});
  const Reply download = release_page(service, false);
  EXPECT_EQ(download.body.find("javascript:"), std::string::npos);
  EXPECT_NE(download.body.find("3.1.0&lt;b&gt;"), std::string::npos);
  EXPECT_NE(
      release_page(service, true).body.find("href=\"https://example.test/changes?a=1&amp;b=2\""),
      std::string::npos);
}

TEST_P(UpdateApiTest, NoticeIsRecordedOnlyOnceItsMailIsWritten) {
  // A file where the outbox folder belongs: the mail cannot be written.
  core::write_file_atomic(outbox.dir(), "not a folder");
  EXPECT_THROW(notify_update(service, R"({"client_key": "acme", "latest_version": "3.1.0"})",
                             machine_key("acme", "M1")),
               std::exception);
  EXPECT_TRUE(db.query("SELECT * FROM update_notices").empty());
  std::filesystem::remove(outbox.dir());
  // The retry is told and notifies, instead of skipping a notice nobody received.
  EXPECT_EQ(notify("acme", "3.1.0")["notified"], true);
  EXPECT_EQ(notify("acme", "3.1.0")["skip"], true);
  EXPECT_EQ(outbox_messages().size(), 1u);
}

TEST_P(UpdateApiTest, MailCarriesOnlyVersionTextsAndThePublishedLinks) {
  publish_release(db, {"3.1.0",
                       std::string("https://downloads.consult.test/korvel-3.1.0.exe"),
                       std::string("https://downloads.consult.test/changes"),
                       std::nullopt,
                       {},
                       {}});
  const char* const refused[] = {
      R"({"client_key": "acme", "latest_version": "3.1.0\r\nBcc: all@example.test"})",
      R"({"client_key": "acme", "latest_version": "3.1.0", "current_version": "3.0\n0"})",
      R"({"client_key": "acme", "latest_version": "<b>3</b>"})",
      R"({"client_key": "acme", "latest_version": "1234567890123456789012345678901234567890X"})",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    const Reply r = notify_update(service, body, machine_key("acme", "M1"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(body_json(r.body)["error"], "bad_request");
  }
  EXPECT_TRUE(outbox_messages().empty());

  const Reply r = notify_update(
      service, R"({"client_key": "acme", "current_version": "3.0.0", "latest_version": "3.1.0",
                   "download_url": "https://evil.example/korvel.exe",
                   "changelog_url": "https://evil.example/"})",
      machine_key("acme", "M1"));
  EXPECT_EQ(r.status, 200);
  const auto mails = outbox_messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].find("evil.example"), std::string::npos) << mails[0];
  EXPECT_NE(mails[0].find("Download: https://downloads.consult.test/korvel-3.1.0.exe\r\n"),
            std::string::npos);
  // A version other than the published one gets no links at all.
  EXPECT_EQ(notify("acme", "3.2.0")["notified"], true);
  EXPECT_EQ(outbox_messages()[1].find("Download:"), std::string::npos);
}

TEST_P(UpdateApiTest, MailPerMachineIsLimitedToSixAnHour) {
  const double first = clock.now();
  for (int i = 0; i < MAIL_LIMIT_PER_HOUR; ++i) {
    EXPECT_EQ(notify("acme", "3.1." + std::to_string(i))["notified"], true) << i;
    clock.advance(1);
  }
  EXPECT_EQ(notify("acme", "4.0.0", 429)["error"], "rate_limited");
  // Refused notices are not recorded: the same version is told once room is back.
  clock.advance(first + MAIL_WINDOW_SECONDS - 1 - clock.now());
  EXPECT_EQ(notify("acme", "4.0.0", 429)["error"], "rate_limited");
  clock.advance(1);  // exactly one hour after the first mail: it has left the window
  EXPECT_EQ(notify("acme", "4.0.0")["notified"], true);
  EXPECT_EQ(notify("acme", "4.0.1", 429)["error"], "rate_limited");
  EXPECT_EQ(outbox_messages().size(), static_cast<size_t>(MAIL_LIMIT_PER_HOUR + 1));
  // Another client has its own allowance.
  enrolled_client("globex", {"G1"});
  EXPECT_EQ(notify("globex", "4.0.1")["notified"], true);
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateApiTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
