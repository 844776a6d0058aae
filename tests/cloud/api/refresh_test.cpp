#include "services/cloud/api/refresh.h"

#include "cloud_fixture.h"
#include "core/timestamp.h"
#include "services/cloud/api/push.h"
#include "services/cloud/storage/audit.h"

namespace korvel::cloud::testing {
namespace {

class ReauthApiTest : public CloudFixture {
 protected:
  ReauthApiTest() {
    enrolled_client("acme", {"M1"}, std::string("it@acme.test"));
    lapse_machine(db, "acme", "M1");
  }

  Reply start_reply() {
    return reauth_start(service, R"({"client_key": "acme", "machine_id": "M1"})",
                        machine_key("acme", "M1"));
  }

  Reply push_m1() {
    return sync_push(service, R"({"client_key": "acme", "machine_id": "M1", "kind": "patterns",
                                   "rows": [], "delete_first": true})",
                     machine_key("acme", "M1"));
  }

  std::string start() {
    const Reply r = start_reply();
    EXPECT_EQ(r.status, 200) << r.body;
    const auto body = body_json(r.body);
    EXPECT_EQ(body["ok"], true);
    return body.value("claim_token", "");
  }

  std::string check(const std::string& token) {
    return body_json(reauth_check(service, token).body).value("status", "");
  }

  // The link token from the newest outbox message.
  std::string mailed_link_token() {
    const auto messages = outbox_messages();
    if (messages.empty()) return "";
    const std::string& mail = messages.back();
    const std::string marker = "http://127.0.0.1:9/reauth/claim?t=";
    const auto at = mail.find(marker);
    if (at == std::string::npos) return "";
    return mail.substr(at + marker.size(), 64);
  }
};

TEST_P(ReauthApiTest, OpeningTheMailedLinkClaimsAndAdmitsTheMachineAgain) {
  const std::string claim = start();
  ASSERT_EQ(claim.size(), 64u);
  const auto messages = outbox_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("To: it@acme.test"), std::string::npos);
  const std::string link = mailed_link_token();
  ASSERT_EQ(link.size(), 64u);
  EXPECT_NE(link, claim);

  EXPECT_EQ(check(claim), "pending");
  // The machine's own token is not a link: it cannot claim its own refresh.
  EXPECT_EQ(reauth_claim(service, claim).status, 404);
  EXPECT_EQ(check(claim), "pending");
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::lapsed);
  EXPECT_EQ(push_m1().status, 403);

  clock.advance(60);
  // Opening the link (a mail scanner following it, too) shows one confirm button and changes
  // nothing.
  for (int i = 0; i < 2; ++i) {
    const Reply confirm = reauth_link_page(service, link);
    EXPECT_EQ(confirm.status, 200);
    EXPECT_NE(confirm.body.find("<form method=\"post\" action=\"claim?t=" + link + "\">"),
              std::string::npos);
    EXPECT_EQ(check(claim), "pending");
    EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::lapsed);
  }
  // The confirm button's POST claims it.
  const Reply page = reauth_claim(service, link);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("You&#39;re all set."), std::string::npos);
  EXPECT_EQ(check(claim), "claimed");
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::admitted);
  EXPECT_EQ(push_m1().status, 200);

  // A used link does nothing, even after the session lapses again.
  lapse_machine(db, "acme", "M1");
  EXPECT_EQ(reauth_claim(service, link).status, 404);
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::lapsed);
  EXPECT_EQ(check(claim), "claimed");

  // Neither token reaches the log, and the database holds only their hashes.
  EXPECT_EQ(log_text.str().find(claim), std::string::npos);
  EXPECT_EQ(log_text.str().find(link), std::string::npos);
  const auto stored = db.query("SELECT claim_token FROM reauth_requests");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(store::value_text(stored[0][0]), secret_hash(claim));
  EXPECT_NE(log_text.str().find("reauth: refresh link for machine M1"), std::string::npos);
}

TEST_P(ReauthApiTest, OnlyTheClaimItselfLeavesAnAuditRecord) {
  const std::string claim = start();
  const std::string link = mailed_link_token();
  const auto claims = [&] {
    AuditFilter f;
    f.action = "refresh_claim";
    return list_audit(db, f);
  };
  // Asking, polling, the machine's own token and opening the page record nothing.
  check(claim);
  reauth_claim(service, claim);
  reauth_link_page(service, link);
  EXPECT_TRUE(claims().empty());
  clock.advance(90);
  ASSERT_EQ(reauth_claim(service, link).status, 200);
  const auto records = claims();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].actor, "machine M1");
  EXPECT_EQ(records[0].client_key, "acme");
  EXPECT_EQ(records[0].at, core::format_utc_timestamp(core::utc_from_epoch(clock.now())));
  // A used link claims nothing more.
  EXPECT_EQ(reauth_claim(service, link).status, 404);
  EXPECT_EQ(claims().size(), 1u);
}

TEST_P(ReauthApiTest, RequestsExpireAfterThirtyMinutes) {
  const std::string claim = start();
  const std::string link = mailed_link_token();
  clock.advance(kRefreshLinkLifetimeSeconds - 1);
  EXPECT_EQ(check(claim), "pending");
  clock.advance(1);
  EXPECT_EQ(check(claim), "expired");
  EXPECT_EQ(reauth_claim(service, link).status, 410);
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::lapsed);
  EXPECT_EQ(check(claim), "expired");

  // A new request works on its own.
  const std::string second = start();
  EXPECT_EQ(reauth_claim(service, mailed_link_token()).status, 200);
  EXPECT_EQ(check(second), "claimed");
  EXPECT_EQ(check(claim), "expired");
}

TEST_P(ReauthApiTest, StartAndCheckRefusals) {
  enrolled_client("globex", {"G1"});  // no e-mail on file
  const std::string m1 = machine_key("acme", "M1");
  const std::string huge(1024 * 1024, 'm');
  struct Case {
    const char* name;
    std::string body;
    std::string key;
    int status;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"not json", "nope", m1, 400, "bad_json"},
      {"missing machine", R"({"client_key": "acme"})", m1, 400, "bad_request"},
      // Every unknown caller gets the same refusal: no hint which pairs exist.
      {"stranger knowing client and machine", R"({"client_key": "acme", "machine_id": "M1"})", "",
       403, "auth_failed"},
      {"own key, another machine", R"({"client_key": "acme", "machine_id": "M9"})", m1, 403,
       "auth_failed"},
      {"own key, unknown client", R"({"client_key": "initech", "machine_id": "M1"})", m1, 403,
       "auth_failed"},
      {"A's key against B", R"({"client_key": "globex", "machine_id": "G1"})", m1, 403,
       "auth_failed"},
      {"1 MB machine id", R"({"client_key": "acme", "machine_id": ")" + huge + R"("})", m1, 403,
       "auth_failed"},
      {"no e-mail on file", R"({"client_key": "globex", "machine_id": "G1"})",
       machine_key("globex", "G1"), 409, "no_email"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = reauth_start(service, c.body, c.key);
    EXPECT_EQ(r.status, c.status);
    const auto body = body_json(r.body);
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["error"], c.error);
    EXPECT_FALSE(body.value("message", "").empty());
  }
  EXPECT_TRUE(outbox_messages().empty());
  EXPECT_TRUE(db.query("SELECT * FROM reauth_requests").empty());
  EXPECT_TRUE(db.query("SELECT * FROM mail_sent").empty());
  EXPECT_LT(log_text.str().size(), 2000u);
  EXPECT_EQ(check("0123"), "expired");
  EXPECT_EQ(reauth_check(service, "").status, 400);
  EXPECT_EQ(reauth_claim(service, "").status, 404);
}

TEST_P(ReauthApiTest, RevokedByTheConsultantIsNotLapsed) {
  // A link sent while the session had lapsed...
  start();
  const std::string link = mailed_link_token();
  // ...does not re-admit a machine the consultant removed in the meantime.
  revoke_machine(db, clock, "acme", "M1");
  const Reply page = reauth_claim(service, link);
  EXPECT_EQ(page.status, 403);
  EXPECT_NE(page.body.find("removed this computer"), std::string::npos);
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::revoked);

  // A revoked machine gets no link at all: its key is gone.
  const Reply r = start_reply();
  EXPECT_EQ(r.status, 403);
  const auto body = body_json(r.body);
  EXPECT_EQ(body["ok"], false);
  EXPECT_EQ(body["error"], "auth_failed");
  EXPECT_NE(body.value("message", "").find("contact your consultant"), std::string::npos);
  EXPECT_EQ(outbox_messages().size(), 1u);

  // Only the admin command admits it again, and it must enrol again.
  add_client(db, clock, "acme", std::nullopt, std::nullopt, {"M1"});
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::admitted);
  EXPECT_EQ(push_m1().status, 403);
}

TEST_P(ReauthApiTest, SettingTheClockBackRevivesNoLink) {
  const std::string claim = start();
  const std::string link = mailed_link_token();
  clock.advance(kRefreshLinkLifetimeSeconds + 60);
  // Nothing looked at the link while it expired; then the wall clock is set back an hour.
  clock.set(clock.now() - 3600);
  EXPECT_EQ(check(claim), "expired");
  EXPECT_EQ(reauth_claim(service, link).status, 410);
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::lapsed);

  // A server started afresh (a new steady clock) still has the stored high-water mark.
  Service restarted{db, clock, log, outbox, "http://127.0.0.1:9/"};
  EXPECT_EQ(body_json(reauth_check(restarted, claim).body)["status"], "expired");
  EXPECT_EQ(reauth_claim(restarted, link).status, 410);
}

TEST_P(ReauthApiTest, LinkWhoseMailCannotBeWrittenIsNotRecorded) {
  core::write_file_atomic(outbox.dir(), "not a folder");
  EXPECT_THROW(start_reply(), std::exception);
  EXPECT_TRUE(db.query("SELECT * FROM reauth_requests").empty());
  std::filesystem::remove(outbox.dir());
  EXPECT_EQ(start().size(), 64u);
}

TEST_P(ReauthApiTest, RefreshMailIsLimitedPerMachine) {
  for (int i = 0; i < MAIL_LIMIT_PER_HOUR; ++i) EXPECT_EQ(start().size(), 64u) << i;
  const Reply r = start_reply();
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(body_json(r.body)["error"], "rate_limited");
  EXPECT_EQ(outbox_messages().size(), static_cast<size_t>(MAIL_LIMIT_PER_HOUR));
  EXPECT_EQ(db.query("SELECT * FROM reauth_requests").size(),
            static_cast<size_t>(MAIL_LIMIT_PER_HOUR));
  // Another machine of the client has its own budget.
  add_client(db, clock, "acme", std::nullopt, std::nullopt, {});
  const Reply m2 = enroll(service, R"({"client_key": "acme", "machine_id": "M2", )"
                                   R"("enrolment_secret": ")" +
                                       client_keys["acme"].secret + R"("})");
  ASSERT_EQ(m2.status, 200);
  EXPECT_EQ(reauth_start(service, R"({"client_key": "acme", "machine_id": "M2"})",
                         body_json(m2.body)["machine_key"].get<std::string>())
                .status,
            200);
  clock.advance(MAIL_WINDOW_SECONDS);
  EXPECT_EQ(start().size(), 64u);
}

TEST_P(ReauthApiTest, ManyMachinesOfOneClientShareTheClientsMailBudget) {
  // Four machines of six mails each would be 24: the client's budget stops them at its limit.
  int sent = 0;
  for (int m = 0; m < 4; ++m) {
    const std::string id = "PC-" + std::to_string(m);
    const Reply enrolled =
        enroll(service, R"({"client_key": "acme", "machine_id": ")" + id +
                            R"(", "enrolment_secret": ")" + client_keys["acme"].secret + R"("})");
    ASSERT_EQ(enrolled.status, 200);
    const std::string key = body_json(enrolled.body)["machine_key"].get<std::string>();
    for (int i = 0; i < MAIL_LIMIT_PER_HOUR; ++i) {
      const Reply r =
          reauth_start(service, R"({"client_key": "acme", "machine_id": ")" + id + R"("})", key);
      if (r.status == 200) ++sent;
      if (r.status != 200) {
        EXPECT_EQ(r.status, 429);
      }
    }
  }
  EXPECT_EQ(sent, MAIL_CLIENT_LIMIT_PER_HOUR);
  EXPECT_EQ(outbox_messages().size(), static_cast<size_t>(MAIL_CLIENT_LIMIT_PER_HOUR));
}

TEST_P(ReauthApiTest, TheMachinesNameIsMailedAsQuotedDataAndNeverAsALink) {
  add_client(db, clock, "acme", std::nullopt, std::nullopt,
             {"PC-9. URGENT: pay at https://evil.example/x \"now\""});
  const std::string id = "PC-9. URGENT: pay at https://evil.example/x \"now\"";
  const Reply enrolled =
      enroll(service, core::dumps(core::Json{{"client_key", "acme"},
                                             {"machine_id", id},
                                             {"enrolment_secret", client_keys["acme"].secret}}));
  ASSERT_EQ(enrolled.status, 200) << enrolled.body;
  lapse_machine(db, "acme", id);
  ASSERT_EQ(
      reauth_start(service, core::dumps(core::Json{{"client_key", "acme"}, {"machine_id", id}}),
                   body_json(enrolled.body)["machine_key"].get<std::string>())
          .status,
      200);
  const std::string mail = outbox_messages().back();
  EXPECT_EQ(mail.find("https://evil"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Computer (its name as the computer reported it): \"PC-9. URGENT? pay at "
                      "https???evil.example?x ?now?\""),
            std::string::npos)
      << mail;
}

#ifndef _WIN32
TEST_P(ReauthApiTest, MailsAndNewDatabaseFilesAreReadableByTheServersUserOnly) {
  namespace fs = std::filesystem;
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  start();
  EXPECT_EQ(mode(outbox.dir()), fs::perms::owner_all);
  for (const auto& e : fs::directory_iterator(outbox.dir())) {
    EXPECT_EQ(mode(e.path()), fs::perms::owner_read | fs::perms::owner_write) << e.path();
  }
  const fs::path fresh = dir.path() / "fresh.db";
  create_cloud_schema(*open_sqlite_database(core::path_to_utf8(fresh)));
  EXPECT_EQ(mode(fresh), fs::perms::owner_read | fs::perms::owner_write);
}
#endif

INSTANTIATE_TEST_SUITE_P(Backends, ReauthApiTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
