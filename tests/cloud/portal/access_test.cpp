// The portal behind accounts: admin commands for people, sign-in with its throttle and second
// factor, session cookies and their ends, scoped pages and JSON, API tokens and the audit trail.
#include "services/cloud/portal/access.h"
#include "core/text_file.h"
#include "core/utf8.h"
#include "main/admin_run.h"
#include "portal_fixture.h"
#include "services/cloud/accounts/failure_record_limit.h"
#include "services/cloud/accounts/sealed_secret.h"
#include "services/cloud/accounts/secret_token.h"
#include "services/cloud/accounts/sign_in_throttle.h"
#include "services/cloud/accounts/totp.h"
#include "services/cloud/main/admin.h"
#include "services/cloud/portal/admission.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/enrolments.h"
#include "services/cloud/storage/retention.h"
#include "services/cloud/storage/sessions.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::testing {
namespace {

constexpr const char* kPassword = "correct horse battery";

class AccessTest : public PortalTest {
 protected:
  using Result = AdminResult;
  Result admin(const std::vector<std::string>& args, const std::string& input = "") {
    return run_admin(db, zoned, args, input);
  }

  void SetUp() override {
    PortalTest::SetUp();
    if (IsSkipped()) return;
    add_client(db, zoned, "acme", std::string("Acme Ltd"), std::nullopt, {"PC1"});
    add_client(db, zoned, "globex", std::string("Globex"), std::nullopt, {"GX1"});
    ASSERT_EQ(admin({"add-user", "ann@acme.example"}, std::string(kPassword) + "\n").status, 0);
    ASSERT_EQ(admin({"set-access", "ann@acme.example", "acme"}).status, 0);
  }

  Visit visit(const std::string& cookie = "", bool https = false) const {
    Visit v;
    v.cookie = cookie;
    v.host = "portal.example";
    v.origin = std::string(https ? "https://" : "http://") + "portal.example";
    v.address = "203.0.113.7";
    v.https = https;
    return v;
  }

  static std::string header(const Reply& r, const std::string& name) {
    for (const auto& [n, value] : r.headers) {
      if (n == name) return value;
    }
    return "";
  }
  // "name=value" of a Set-Cookie header.
  static std::string cookie_of(const Reply& r) {
    const std::string set = header(r, "Set-Cookie");
    return set.substr(0, set.find(';'));
  }

  Reply sign_in_as(const std::string& email, const std::string& password, bool https = false) {
    return sign_in(zoned_service, shared, visit("", https),
                   {{"email", email}, {"password", password}});
  }
  // The cookie of a fresh session of ann.
  std::string signed_in(bool https = false) {
    const Reply r = sign_in_as("ann@acme.example", kPassword, https);
    EXPECT_EQ(r.status, 303) << r.body;
    return cookie_of(r);
  }
  std::optional<Viewer> viewer_of(const Visit& v) {
    auto who = admit(zoned_service, v);
    if (auto* viewer = std::get_if<Viewer>(&who)) return *viewer;
    return std::nullopt;
  }
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    for (const auto& r : list_audit(db, {})) out.push_back(r.action);
    return out;
  }
  bool audited(const std::string& action) {
    const auto all = actions();
    return std::find(all.begin(), all.end(), action) != all.end();
  }

  Accounts shared;
};

TEST_P(AccessTest, AdminCommandsManagePeopleAndTheirEngagements) {
  // The password rule: twelve characters exactly is enough, eleven is not.
  const Result short_one = admin({"add-user", "bob@example.test"}, "elevenchars\n");
  EXPECT_EQ(short_one.status, 1);
  EXPECT_NE(short_one.err.find("at least 12 characters"), std::string::npos);
  EXPECT_FALSE(find_user(db, "bob@example.test"));
  EXPECT_EQ(admin({"add-user", "Bob@Example.test"}, "twelve chars\n").status, 0);
  const auto bob = find_user(db, "bob@example.test");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->password_hash.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(bob->password_hash.find("twelve"), std::string::npos);
  EXPECT_EQ(admin({"add-user", "bob@example.test"}, "twelve chars\n").status, 1);

  EXPECT_EQ(admin({"set-access", "bob@example.test", "nobody"}).status, 1);
  EXPECT_EQ(admin({"set-access", "bob@example.test", "acme", "globex"}).status, 0);
  EXPECT_EQ(granted_clients(db, bob->id), (std::vector<std::string>{"acme", "globex"}));
  EXPECT_EQ(admin({"make-admin", "bob@example.test"}).status, 0);
  EXPECT_TRUE(find_user(db, "bob@example.test")->administrator);
  const Result users = admin({"users"});
  EXPECT_NE(users.out.find("ann@acme.example  sees acme"), std::string::npos);
  EXPECT_NE(users.out.find("bob@example.test  administrator"), std::string::npos);
  EXPECT_EQ(users.out.find("argon2"), std::string::npos);

  EXPECT_EQ(admin({"remove-user", "bob@example.test"}).status, 0);
  EXPECT_FALSE(find_user(db, "bob@example.test"));
  EXPECT_EQ(admin({"remove-user", "bob@example.test"}).status, 1);
  EXPECT_TRUE(audited("admin_command"));
}

TEST_P(AccessTest, OneMessageForAWrongAddressOrPasswordAndCookieFlags) {
  const Reply wrong_password = sign_in_as("ann@acme.example", "not the password");
  const Reply unknown = sign_in_as("who@nowhere.example", kPassword);
  for (const Reply& r : {wrong_password, unknown}) {
    EXPECT_EQ(r.status, 401);
    EXPECT_NE(r.body.find("The e-mail address or the password is not right."), std::string::npos);
    EXPECT_EQ(header(r, "Set-Cookie"), "");
  }
  // Plain loopback HTTP: no Secure flag, no prefix.
  const Reply plain = sign_in_as("ann@acme.example", kPassword);
  EXPECT_EQ(plain.status, 303);
  EXPECT_EQ(header(plain, "Location"), "/");
  const std::string plain_set = header(plain, "Set-Cookie");
  EXPECT_EQ(plain_set.rfind("korvel_session=", 0), 0u);
  EXPECT_NE(plain_set.find("; Path=/; HttpOnly; SameSite=Strict"), std::string::npos);
  EXPECT_EQ(plain_set.find("Secure"), std::string::npos);
  // Behind the TLS proxy: the __Host- prefix and Secure.
  const Reply tls = sign_in_as("ann@acme.example", kPassword, true);
  const std::string tls_set = header(tls, "Set-Cookie");
  EXPECT_EQ(tls_set.rfind("__Host-korvel_session=", 0), 0u);
  EXPECT_NE(tls_set.find("HttpOnly; SameSite=Strict; Secure"), std::string::npos);
  // 256 random bits as 64 hex digits, stored only as a digest.
  const std::string token = cookie_of(plain).substr(std::string("korvel_session=").size());
  EXPECT_EQ(token.size(), 64u);
  for (const char* table : {"portal_sessions", "audit_log", "portal_users"}) {
    for (const auto& row : db.query(std::string("SELECT * FROM ") + table)) {
      for (const auto& cell : row)
        EXPECT_EQ(store::value_text(cell).find(token), std::string::npos);
    }
  }
  // A cookie over plain HTTP is not read over HTTPS and the other way round.
  EXPECT_TRUE(viewer_of(visit(cookie_of(plain))));
  EXPECT_FALSE(viewer_of(visit(cookie_of(plain), true)));
  EXPECT_TRUE(viewer_of(visit(cookie_of(tls), true)));
  EXPECT_TRUE(audited("sign_in_failed"));
  EXPECT_TRUE(audited("sign_in"));
}

TEST_P(AccessTest, FormsFromAnotherOriginAreRefused) {
  for (const std::string origin : {"", "null", "http://evil.example", "https://portal.example"}) {
    Visit v = visit();
    v.origin = origin;
    const Reply r =
        sign_in(zoned_service, shared, v, {{"email", "ann@acme.example"}, {"password", kPassword}});
    EXPECT_EQ(r.status, 403) << origin;
  }
  // Signing out needs the session's form token too.
  const std::string cookie = signed_in();
  EXPECT_EQ(sign_out(zoned_service, visit(cookie), {{"form_token", "0000"}}).status, 403);
  EXPECT_TRUE(viewer_of(visit(cookie)));
}

TEST_P(AccessTest, RepeatedFailuresAreSlowedPerAccount) {
  // Three failures are free; the next try waits, even with the right password.
  for (int i = 0; i < accounts::SignInThrottle::FREE_ACCOUNT_FAILURES; ++i) {
    EXPECT_EQ(sign_in_as("ann@acme.example", "wrong password " + std::to_string(i)).status, 401);
  }
  const Reply slowed = sign_in_as("ann@acme.example", kPassword);
  EXPECT_EQ(slowed.status, 429);
  EXPECT_NE(slowed.body.find("Too many failed sign-ins"), std::string::npos);
  EXPECT_FALSE(header(slowed, "Retry-After").empty());
  EXPECT_TRUE(audited("sign_in_throttled"));
  zoned.advance(std::stod(header(slowed, "Retry-After")));
  EXPECT_EQ(sign_in_as("ann@acme.example", kPassword).status, 303);
}

// Failing on purpose from elsewhere must not keep the owner out: the account is counted per
// address, and the address on its own only after many failures.
TEST_P(AccessTest, AStrangerElsewhereCannotLockTheOwnerOut) {
  for (int i = 0; i < accounts::SignInThrottle::FREE_ADDRESS_FAILURES - 1; ++i) {
    Visit stranger = visit();
    stranger.address = "198.51.100.66";
    const Reply r = sign_in(zoned_service, shared, stranger,
                            {{"email", "ann@acme.example"}, {"password", "guess"}});
    EXPECT_EQ(r.status, i < accounts::SignInThrottle::FREE_ACCOUNT_FAILURES ? 401 : 429);
  }
  EXPECT_EQ(sign_in_as("ann@acme.example", kPassword).status, 303);
}

// The count of failures ends only with the whole sign-in. A right password followed by wrong
// codes used to clear it each time, so the wait never grew past a second.
TEST_P(AccessTest, WrongCodesAfterARightPasswordKeepCounting) {
  const Result enrolled = admin({"enable-totp", "ann@acme.example"});
  ASSERT_EQ(enrolled.status, 0) << enrolled.err;
  double longest = 0;
  for (int round = 0; round < 4; ++round) {
    Reply first = sign_in_as("ann@acme.example", kPassword);
    if (first.status == 429) {
      const double wait = std::stod(header(first, "Retry-After"));
      longest = std::max(longest, wait);
      zoned.advance(wait);
      first = sign_in_as("ann@acme.example", kPassword);
    }
    ASSERT_EQ(first.status, 200) << round;
    const std::string cookie = cookie_of(first);
    const std::string marker = "name=\"form_token\" value=\"";
    const std::string form_token = first.body.substr(first.body.find(marker) + marker.size(), 64);
    for (int i = 0; i < accounts::SignInThrottle::FREE_ACCOUNT_FAILURES; ++i) {
      const Reply code = second_factor(zoned_service, shared, visit(cookie),
                                       {{"code", "000000"}, {"form_token", form_token}});
      if (code.status == 429) break;
      EXPECT_EQ(code.status, 401);
    }
  }
  EXPECT_GE(longest, 4.0);
}

TEST_P(AccessTest, SessionsEndWhenIdleAtMostAfterAWeekOnSignOutAndOnPasswordChange) {
  std::string cookie = signed_in();
  // Exactly eight idle hours still count; one second more does not.
  zoned.advance(kSessionIdleSeconds);
  EXPECT_TRUE(viewer_of(visit(cookie)));
  zoned.advance(kSessionIdleSeconds + 1);
  EXPECT_FALSE(viewer_of(visit(cookie)));

  // Used every seven hours, a session still ends seven days after sign-in.
  cookie = signed_in();
  for (double t = 0; t + 7 * 3600 <= kSessionLifetimeSeconds; t += 7 * 3600) {
    zoned.advance(7 * 3600);
    ASSERT_TRUE(viewer_of(visit(cookie))) << t;
  }
  zoned.advance(7 * 3600);
  EXPECT_FALSE(viewer_of(visit(cookie)));

  cookie = signed_in();
  const auto viewer = viewer_of(visit(cookie));
  ASSERT_TRUE(viewer);
  const Reply out = sign_out(zoned_service, visit(cookie), {{"form_token", viewer->form_token}});
  EXPECT_EQ(out.status, 303);
  EXPECT_NE(header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_FALSE(viewer_of(visit(cookie)));
  EXPECT_TRUE(audited("sign_out"));

  cookie = signed_in();
  EXPECT_EQ(admin({"set-password", "ann@acme.example"}, "another long password\n").status, 0);
  EXPECT_FALSE(viewer_of(visit(cookie)));
  EXPECT_EQ(sign_in_as("ann@acme.example", kPassword).status, 401);
  EXPECT_EQ(sign_in_as("ann@acme.example", "another long password").status, 303);
}

// A flood of failed sign-ins from anywhere cannot push real events off the audit page: only
// the first few of a window are recorded singly, the rest as one summary when it ends.
TEST_P(AccessTest, FailedSignInsAreRecordedUpToALimitAndTheRestSummarised) {
  for (int i = 0; i < 60; ++i) {
    Visit v = visit();
    v.address = "198.51.100." + std::to_string(i % 7);
    sign_in(zoned_service, shared, v,
            {{"email", "nobody" + std::to_string(i) + "@x.test"}, {"password", "guess"}});
  }
  const auto count = [&](const std::string& action) {
    const auto all = actions();
    return std::count(all.begin(), all.end(), action);
  };
  EXPECT_EQ(count("sign_in_failed") + count("sign_in_throttled"),
            accounts::FailureRecordLimit::RECORDS_PER_WINDOW);
  record_held_back_failures(zoned_service, shared);
  EXPECT_EQ(count("sign_in_failures_summarised"), 0);
  zoned.advance(accounts::FailureRecordLimit::WINDOW_SECONDS);
  record_held_back_failures(zoned_service, shared);
  ASSERT_EQ(count("sign_in_failures_summarised"), 1);
  const auto summary = list_audit(db, {})[0];
  EXPECT_EQ(summary.action, "sign_in_failures_summarised");
  EXPECT_EQ(summary.detail.rfind("40 further failed sign-in(s) from 7 addresses between ", 0), 0u)
      << summary.detail;
  // The owner's own sign-in is still recorded on its own.
  EXPECT_EQ(sign_in_as("ann@acme.example", kPassword).status, 303);
  EXPECT_EQ(list_audit(db, {})[0].action, "sign_in");
}

// Sessions nobody will use again leave the table: idle past the limit, or past their lifetime
// however busy. One idle exactly to the limit still counts and stays.
TEST_P(AccessTest, ExpiredSessionsAreRemoved) {
  const auto sessions = [&] {
    return std::get<std::int64_t>(db.query("SELECT COUNT(*) FROM portal_sessions", {})[0][0]);
  };
  const std::string idle = signed_in();
  zoned.advance(kSessionIdleSeconds - 10);
  const std::string fresh = signed_in();
  zoned.advance(10);
  EXPECT_EQ(end_stale_sessions(zoned_service), 0);
  zoned.advance(1);
  EXPECT_EQ(end_stale_sessions(zoned_service), 1);
  EXPECT_EQ(sessions(), 1);
  EXPECT_TRUE(viewer_of(visit(fresh)));
  EXPECT_FALSE(viewer_of(visit(idle)));
}

TEST_P(AccessTest, SecondFactorIsAskedForAndACodeWorksOnce) {
  const Result enrolled = admin({"enable-totp", "ann@acme.example"});
  ASSERT_EQ(enrolled.status, 0) << enrolled.err;
  const auto at = enrolled.out.find("secret=");
  ASSERT_NE(at, std::string::npos);
  const std::string secret_text = enrolled.out.substr(at + 7, enrolled.out.find('&', at) - at - 7);
  const auto secret = accounts::base32_decode(secret_text);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(audited("enrolment"));

  const auto code_step = [&](const std::string& code) {
    const Reply first = sign_in_as("ann@acme.example", kPassword);
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("one-time-code"), std::string::npos);
    const std::string cookie = cookie_of(first);
    // The password alone opens nothing.
    EXPECT_FALSE(viewer_of(visit(cookie)));
    const std::string marker = "name=\"form_token\" value=\"";
    const std::string form_token = first.body.substr(first.body.find(marker) + marker.size(), 64);
    const Reply done = second_factor(zoned_service, shared, visit(cookie),
                                     {{"code", code}, {"form_token", form_token}});
    return std::pair{done, cookie};
  };
  const std::string code =
      accounts::totp_code(*secret, static_cast<std::int64_t>(zoned_service.wall_now()));
  const auto [accepted, cookie] = code_step(code);
  EXPECT_EQ(accepted.status, 303);
  EXPECT_TRUE(viewer_of(visit(cookie)));
  // The same code again, within its 30 seconds: refused.
  const auto [replayed, other] = code_step(code);
  EXPECT_EQ(replayed.status, 401);
  EXPECT_NE(replayed.body.find("used already"), std::string::npos);
  EXPECT_FALSE(viewer_of(visit(other)));
}

// A copy of the database alone does not give the one-time-code keys away: they are stored
// sealed with a key kept in a file outside it, and a database from before is sealed at start.
TEST_P(AccessTest, OneTimeCodeKeysAreStoredSealed) {
  const auto stored = [&] {
    return store::value_text(
        db.query("SELECT totp_secret FROM portal_users WHERE email = 'ann@acme.example'")[0][0]);
  };
  const auto signs_in_with = [&](const std::string& key) {
    const Reply first = sign_in_as("ann@acme.example", kPassword);
    const std::string marker = "name=\"form_token\" value=\"";
    const std::string form_token = first.body.substr(first.body.find(marker) + marker.size(), 64);
    const std::string code =
        accounts::totp_code(key, static_cast<std::int64_t>(zoned_service.wall_now()));
    zoned.advance(30);  // the next sign-in uses a fresh code
    return second_factor(zoned_service, shared, visit(cookie_of(first)),
                         {{"code", code}, {"form_token", form_token}})
               .status == 303;
  };
  const Result enrolled = admin({"enable-totp", "ann@acme.example"});
  ASSERT_EQ(enrolled.status, 0) << enrolled.err;
  const auto at = enrolled.out.find("secret=");
  const std::string base32 = enrolled.out.substr(at + 7, enrolled.out.find('&', at) - at - 7);
  EXPECT_TRUE(accounts::is_sealed(stored()));
  EXPECT_EQ(stored().find(base32), std::string::npos);
  EXPECT_TRUE(signs_in_with(*accounts::base32_decode(base32)));

  // A key stored in clear by an older server is sealed when the server starts, and still works.
  const std::string legacy = accounts::base32_encode(accounts::random_bytes(20));
  ASSERT_TRUE(set_totp_secret(db, "ann@acme.example", legacy));
  EXPECT_EQ(seal_clear_code_keys(zoned_service), 1);
  EXPECT_EQ(seal_clear_code_keys(zoned_service), 0);
  EXPECT_TRUE(accounts::is_sealed(stored()));
  EXPECT_TRUE(signs_in_with(*accounts::base32_decode(legacy)));

  // Without the secrets key no code is taken.
  const auto key_file = accounts::secrets_key_path(storage::database_file(db));
  const auto saved = core::read_file(key_file);
  ASSERT_TRUE(saved);
  std::filesystem::remove(key_file);
  EXPECT_FALSE(signs_in_with(*accounts::base32_decode(legacy)));
  core::write_file_atomic(key_file, *saved);
}

TEST_P(AccessTest, AViewerSeesOnlyTheirEngagements) {
  const auto ann = viewer_of(visit(signed_in()));
  ASSERT_TRUE(ann);
  const std::string overview = portal_overview(zoned_service, *ann).body;
  EXPECT_NE(overview.find("Acme Ltd"), std::string::npos);
  EXPECT_EQ(overview.find("Globex"), std::string::npos);
  EXPECT_EQ(overview.find("globex"), std::string::npos);
  const core::Json json = body_json(portal_overview_json(zoned_service, *ann).body);
  EXPECT_EQ(json["total_clients"], 1);
  ASSERT_EQ(json["clients"].size(), 1u);
  EXPECT_EQ(json["clients"][0]["client_key"], "acme");
  EXPECT_EQ(portal_client(zoned_service, *ann, "acme").status, 200);
  for (const Reply& r : {portal_client(zoned_service, *ann, "globex"),
                         portal_client_json(zoned_service, *ann, "globex")}) {
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find("Globex"), std::string::npos);
  }
  // The page shows who is signed in and a sign-out control with the form token.
  EXPECT_NE(overview.find("ann@acme.example"), std::string::npos);
  EXPECT_NE(overview.find("action=\"/sign-out\""), std::string::npos);
  EXPECT_NE(overview.find(ann->form_token), std::string::npos);
  // Ordinary users have no audit page.
  EXPECT_EQ(portal_audit(zoned_service, *ann, {}).status, 404);
  EXPECT_EQ(portal_audit(zoned_service, everyone, {}).status, 200);

  AuditFilter filter;
  filter.action = "view";
  filter.client_key = "acme";
  const auto views = list_audit(db, filter);
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views[0].actor, "ann@acme.example");
}

TEST_P(AccessTest, AnAdministratorAdmitsAWaitingEnrolmentFromTheClientPage) {
  ASSERT_EQ(admin({"add-user", "boss@consultancy.example"}, std::string(kPassword) + "\n").status,
            0);
  ASSERT_EQ(admin({"make-admin", "boss@consultancy.example"}).status, 0);
  const std::string boss_cookie = cookie_of(sign_in_as("boss@consultancy.example", kPassword));
  const auto boss = viewer_of(visit(boss_cookie));
  const auto ann = viewer_of(visit(signed_in()));
  ASSERT_TRUE(boss && ann);
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO pending_enrolments (client_key, machine_id, requested_at) VALUES ('acme', "
        "'PC-01', '2026-12-01T08:00:00Z')");
  });
  EXPECT_EQ(portal_client(zoned_service, *ann, "acme").body.find("/client/admit"),
            std::string::npos);
  const std::string page = portal_client(zoned_service, *ann, "acme").body;
  EXPECT_NE(page.find("Enrolments waiting"), std::string::npos);
  // The time it asked is shown as the other stored times are, not as stored.
  EXPECT_EQ(page.find("2026-12-01T08:00:00Z"), std::string::npos);
  EXPECT_NE(page.find("<td>2026-12-01 "), std::string::npos);
  EXPECT_NE(portal_client(zoned_service, *boss, "acme").body.find("action=\"/client/admit\""),
            std::string::npos);
  const auto admit = [&](const Viewer& who, const Visit& where, const std::string& token) {
    return admit_enrolment_form(zoned_service, who, where,
                                {{"key", "acme"}, {"machine", "PC-01"}, {"form_token", token}})
        .status;
  };
  Visit elsewhere = visit(boss_cookie);
  elsewhere.origin = "http://evil.example";
  EXPECT_EQ(admit(*ann, visit(""), ann->form_token), 404);
  EXPECT_EQ(admit(*boss, visit(boss_cookie), ann->form_token), 403);
  EXPECT_EQ(admit(*boss, elsewhere, boss->form_token), 403);
  EXPECT_TRUE(pending_enrolments(db, {"acme"})[0].admitted_at.empty());
  EXPECT_EQ(admit(*boss, visit(boss_cookie), boss->form_token), 303);
  EXPECT_FALSE(pending_enrolments(db, {"acme"})[0].admitted_at.empty());
  EXPECT_TRUE(audited("enrolment_admitted"));
}

TEST_P(AccessTest, AnAdministratorClosesAnEngagementFromItsPageAndItShowsItsDeletionDate) {
  ASSERT_EQ(admin({"add-user", "boss@consultancy.example"}, std::string(kPassword) + "\n").status,
            0);
  ASSERT_EQ(admin({"make-admin", "boss@consultancy.example"}).status, 0);
  const std::string boss_cookie = cookie_of(sign_in_as("boss@consultancy.example", kPassword));
  const auto boss = viewer_of(visit(boss_cookie));
  const auto ann = viewer_of(visit(signed_in()));
  ASSERT_TRUE(boss && ann);
  const auto close = [&](const Viewer& who, const std::string& cookie, const std::string& key,
                         const std::string& days, const std::string& token) {
    return close_engagement_form(
        zoned_service, who, visit(cookie),
        {{"key", key}, {"retention_days", days}, {"form_token", token}, {"confirm_key", key}});
  };
  EXPECT_EQ(portal_client(zoned_service, *ann, "acme").body.find("/client/close"),
            std::string::npos);
  const std::string page = portal_client(zoned_service, *boss, "acme").body;
  EXPECT_NE(page.find("action=\"/client/close\""), std::string::npos);
  EXPECT_NE(
      page.find("name=\"retention_days\" type=\"number\" min=\"1\" max=\"3650\" value=\"90\""),
      std::string::npos);

  struct Refused {
    const char* why;
    bool as_boss;
    std::string key;
    std::string days;
    std::string token;
    int status;
  };
  const std::vector<Refused> refused = {
      {"not an administrator", false, "acme", "30", ann->form_token, 404},
      {"another session's token", true, "acme", "30", ann->form_token, 403},
      {"no token", true, "acme", "30", "", 403},
      {"no day", true, "acme", "0", boss->form_token, 400},
      {"past the longest period", true, "acme", "3651", boss->form_token, 400},
      {"not a number", true, "acme", "30d", boss->form_token, 400},
      {"unknown client", true, "initech", "30", boss->form_token, 404},
  };
  for (const auto& r : refused) {
    const Reply reply = r.as_boss ? close(*boss, boss_cookie, r.key, r.days, r.token)
                                  : close(*ann, "", r.key, r.days, r.token);
    EXPECT_EQ(reply.status, r.status) << r.why;
  }
  // The key not typed again, or typed wrong, closes nothing.
  for (const char* typed : {"", "acm", "ACME"}) {
    EXPECT_EQ(close_engagement_form(zoned_service, *boss, visit(boss_cookie),
                                    {{"key", "acme"},
                                     {"retention_days", "30"},
                                     {"form_token", boss->form_token},
                                     {"confirm_key", typed}})
                  .status,
              400)
        << typed;
  }
  Visit elsewhere = visit(boss_cookie);
  elsewhere.origin = "http://evil.example";
  EXPECT_EQ(close_engagement_form(zoned_service, *boss, elsewhere,
                                  {{"key", "acme"}, {"form_token", boss->form_token}})
                .status,
            403);
  EXPECT_FALSE(engagement_closed(db, "acme"));
  EXPECT_FALSE(audited("engagement_closed"));

  const Reply done = close(*boss, boss_cookie, "acme", "30", boss->form_token);
  EXPECT_EQ(done.status, 303);
  EXPECT_EQ(header(done, "Location"), "/client?key=acme");
  ASSERT_TRUE(find_closure(db, "acme"));
  EXPECT_EQ(find_closure(db, "acme")->retention_days, 30);
  // An empty field takes the default period.
  EXPECT_EQ(close(*boss, boss_cookie, "globex", "", boss->form_token).status, 303);
  EXPECT_EQ(find_closure(db, "globex")->retention_days, 90);
  AuditFilter f;
  f.action = "engagement_closed";
  f.client_key = "acme";
  const auto records = list_audit(db, f);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].actor, "boss@consultancy.example");
  EXPECT_EQ(records[0].address, "203.0.113.7");

  // Both pages and the JSON show the state and the date of deletion, in the server's zone.
  const std::string deletion = local_time_text(zoned, std::floor(zoned.now()) + 30 * 86400.0);
  const std::string notice = "All its data will be deleted on " + deletion + ".";
  const std::string closed_page = portal_client(zoned_service, *ann, "acme").body;
  EXPECT_NE(closed_page.find(notice), std::string::npos) << closed_page;
  EXPECT_EQ(portal_client(zoned_service, *boss, "acme").body.find("/client/close"),
            std::string::npos);
  const std::string overview = portal_overview(zoned_service, *ann).body;
  EXPECT_NE(overview.find(notice), std::string::npos);
  EXPECT_NE(overview.find("<span class=\"badge bad\">closed</span>"), std::string::npos);
  const core::Json json = body_json(portal_client_json(zoned_service, *ann, "acme").body);
  EXPECT_EQ(json["client"]["closed"]["delete_after"], find_closure(db, "acme")->delete_after)
      << json.dump();
}

TEST_P(AccessTest, AnonymousVisitorsGetNothing) {
  Visit page = visit();
  const auto html = std::get<Reply>(admit(zoned_service, page));
  EXPECT_EQ(html.status, 303);
  EXPECT_EQ(header(html, "Location"), "/sign-in");
  page.wants_json = true;
  const auto json = std::get<Reply>(admit(zoned_service, page));
  EXPECT_EQ(json.status, 401);
  EXPECT_EQ(body_json(json.body)["error"], "sign_in_required");
  // A forged or unknown cookie is anonymous too.
  EXPECT_FALSE(viewer_of(visit("korvel_session=" + std::string(64, 'a'))));
}

TEST_P(AccessTest, ApiTokensAreIssuedUsedAndRevoked) {
  EXPECT_EQ(admin({"issue-token", "ann@acme.example"}).status, 2);  // --label is required
  const Result issued = admin({"issue-token", "ann@acme.example", "--label", "reports"});
  ASSERT_EQ(issued.status, 0) << issued.err;
  const std::string token = core::trim(issued.out.substr(issued.out.rfind(':') + 1));
  ASSERT_EQ(token.size(), 64u);
  Visit v = visit();
  v.wants_json = true;
  v.authorization = "Bearer " + token;
  const auto viewer = viewer_of(v);
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->email, "ann@acme.example");
  EXPECT_TRUE(viewer->form_token.empty());
  EXPECT_TRUE(audited("api_token_used"));
  for (const auto& row : db.query("SELECT token_digest FROM portal_api_tokens")) {
    EXPECT_NE(store::value_text(row[0]), token);
  }
  EXPECT_EQ(admin({"revoke-token", "ann@acme.example", "--label", "reports"}).status, 0);
  EXPECT_TRUE(audited("revocation"));
  const auto refused = std::get<Reply>(admit(zoned_service, v));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(body_json(refused.body)["error"], "bad_token");
}

TEST_P(AccessTest, AuditCommandFilters) {
  sign_in_as("ann@acme.example", "wrong password");
  signed_in();
  const Result all = admin({"audit"});
  EXPECT_NE(all.out.find("sign_in_failed"), std::string::npos);
  const Result failures = admin({"audit", "--action", "sign_in_failed"});
  EXPECT_NE(failures.out.find("ann@acme.example  sign_in_failed  password  from 203.0.113.7"),
            std::string::npos);
  EXPECT_EQ(failures.out.find("  sign_in  "), std::string::npos);
  EXPECT_EQ(admin({"audit", "--actor", "nobody"}).out, "No audit records match.\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccessTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
