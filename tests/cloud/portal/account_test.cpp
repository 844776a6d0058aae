// A person's own account on the portal: the one-time code set up from a QR code and confirmed
// with a first code, the password changed with the current one, and a forgotten password reset
// through a mailed link that works for 30 minutes and once.
#include <regex>

#include "core/utf8.h"
#include "main/admin_run.h"
#include "portal_fixture.h"
#include "services/cloud/accounts/totp.h"
#include "services/cloud/portal/access.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/mail_quota.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::testing {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kNewPassword = "a brand new passphrase";

class AccountTest : public PortalTest {
 protected:
  void SetUp() override {
    PortalTest::SetUp();
    if (IsSkipped()) return;
    for (const char* email : {"ann@acme.example", "bob@acme.example"}) {
      ASSERT_EQ(run_admin(db, zoned, {"add-user", email}, std::string(kPassword) + "\n").status, 0);
    }
  }

  Visit visit(const std::string& cookie = "") const {
    Visit v;
    v.cookie = cookie;
    v.host = "portal.example";
    v.origin = "http://portal.example";
    v.address = "203.0.113.7";
    return v;
  }
  static std::string header(const Reply& r, const std::string& name) {
    for (const auto& [n, value] : r.headers) {
      if (n == name) return value;
    }
    return "";
  }
  // The cookie of a fresh session, or empty when the sign-in did not end at once.
  std::string signed_in(const std::string& email, const std::string& password) {
    const Reply r =
        sign_in(zoned_service, shared, visit(), {{"email", email}, {"password", password}});
    if (r.status != 303) return "";
    const std::string set = header(r, "Set-Cookie");
    return set.substr(0, set.find(';'));
  }
  std::optional<Viewer> viewer_of(const std::string& cookie) {
    auto who = admit(zoned_service, visit(cookie));
    if (auto* viewer = std::get_if<Viewer>(&who)) return *viewer;
    return std::nullopt;
  }
  static std::string hidden(const std::string& page, const std::string& name) {
    std::smatch m;
    const std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    return std::regex_search(page, m, re) ? m[1].str() : "";
  }
  std::size_t audited(const std::string& action) {
    storage::AuditFilter f;
    f.action = action;
    return storage::list_audit(db, f).size();
  }

  Accounts shared;
};

TEST_P(AccountTest, AOneTimeCodeIsSetUpFromAQrCodeAndCountsOnlyAfterTheFirstCode) {
  const std::string cookie = signed_in("ann@acme.example", kPassword);
  const auto ann = viewer_of(cookie);
  ASSERT_TRUE(ann);
  const Reply started = set_up_code(zoned_service, *ann, visit(cookie),
                                    {{"form_token", ann->form_token}, {"step", "start"}});
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_NE(started.body.find("<svg"), std::string::npos);
  EXPECT_NE(started.body.find("aria-label=\"QR code for your authenticator app\""),
            std::string::npos);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(started.body, m, std::regex("<code class=\"key\">([A-Z2-7 ]+)</code>")));
  std::string key_text = m[1].str();
  key_text.erase(std::remove(key_text.begin(), key_text.end(), ' '), key_text.end());
  const auto key = accounts::base32_decode(key_text);
  ASSERT_TRUE(key);
  const std::string pending = hidden(started.body, "pending");
  const auto now = static_cast<std::int64_t>(zoned_service.wall_now());
  const auto confirm = [&](const Viewer& who, const std::string& code) {
    return set_up_code(zoned_service, who, visit(cookie),
                       {{"form_token", who.form_token},
                        {"step", "confirm"},
                        {"pending", pending},
                        {"code", code}});
  };

  // A wrong code leaves the factor off and the same key on the page.
  const std::string wrong = accounts::totp_code(*key, now - 600);
  const Reply refused = confirm(*ann, wrong);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(hidden(refused.body, "pending"), pending);
  EXPECT_TRUE(storage::find_user(db, "ann@acme.example")->totp_secret.empty());

  // Another person cannot take over the key shown to ann.
  const std::string bob_cookie = signed_in("bob@acme.example", kPassword);
  const auto bob = viewer_of(bob_cookie);
  ASSERT_TRUE(bob);
  EXPECT_EQ(set_up_code(zoned_service, *bob, visit(bob_cookie),
                        {{"form_token", bob->form_token},
                         {"step", "confirm"},
                         {"pending", pending},
                         {"code", accounts::totp_code(*key, now)}})
                .status,
            403);

  const Reply on = confirm(*ann, accounts::totp_code(*key, now));
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_FALSE(storage::find_user(db, "ann@acme.example")->totp_secret.empty());
  EXPECT_EQ(audited("second_factor_set_up"), 1u);
  // Signing in now stops at the code step.
  EXPECT_EQ(signed_in("ann@acme.example", kPassword), "");
  // A form without the session's token changes nothing.
  EXPECT_EQ(set_up_code(zoned_service, *ann, visit(cookie), {{"step", "start"}}).status, 403);
}

TEST_P(AccountTest, APasswordIsChangedWithTheCurrentOneAndEndsEverySession) {
  const std::string cookie = signed_in("ann@acme.example", kPassword);
  const auto ann = viewer_of(cookie);
  ASSERT_TRUE(ann);
  const auto change = [&](const std::string& current, const std::string& fresh,
                          const std::string& again) {
    return change_password(
        zoned_service, shared, *ann, visit(cookie),
        {{"form_token", ann->form_token}, {"current", current}, {"new", fresh}, {"again", again}});
  };
  const struct {
    const char* current;
    const char* fresh;
    const char* again;
    const char* says;
  } refused[] = {
      {"not my password", kNewPassword, kNewPassword, "The current password is not right."},
      {kPassword, kNewPassword, "a different passphrase", "The two new passwords differ."},
      {kPassword, "short", "short", "12"},
  };
  for (const auto& c : refused) {
    const Reply r = change(c.current, c.fresh, c.again);
    EXPECT_EQ(r.status, 400) << c.says;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  EXPECT_EQ(audited("password_change_failed"), 1u);
  EXPECT_TRUE(viewer_of(cookie));

  const Reply changed = change(kPassword, kNewPassword, kNewPassword);
  EXPECT_EQ(changed.status, 303);
  EXPECT_FALSE(viewer_of(cookie));
  EXPECT_EQ(signed_in("ann@acme.example", kPassword), "");
  EXPECT_NE(signed_in("ann@acme.example", kNewPassword), "");
  EXPECT_EQ(audited("password_changed"), 1u);
}

TEST_P(AccountTest, AMailedResetLinkWorksForThirtyMinutesAndOnce) {
  const auto link_in_mail = [&]() -> std::string {
    const auto mails = outbox_messages();
    if (mails.empty()) return "";
    std::smatch m;
    return std::regex_search(mails.back(), m, std::regex(R"(/sign-in/reset\?t=(\S+))")) ? m[1].str()
                                                                                        : "";
  };
  // An unknown address gets the same answer and no mail.
  const Reply unknown = mail_reset_link(zoned_service, visit(), {{"email", "nobody@acme.example"}});
  const Reply known = mail_reset_link(zoned_service, visit(), {{"email", " Ann@Acme.example "}});
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, known.body);
  ASSERT_EQ(outbox_messages().size(), 1u);
  EXPECT_NE(outbox_messages()[0].find("To: ann@acme.example"), std::string::npos);
  const std::string token = link_in_mail();
  ASSERT_FALSE(token.empty());

  // Good until exactly thirty minutes after it was mailed.
  zoned.advance(30 * 60);
  EXPECT_EQ(reset_password_page(zoned_service, token).status, 200);
  EXPECT_EQ(reset_password(zoned_service, visit(),
                           {{"t", token}, {"new", kNewPassword}, {"again", "something else"}})
                .status,
            400);
  const Reply reset = reset_password(
      zoned_service, visit(), {{"t", token}, {"new", kNewPassword}, {"again", kNewPassword}});
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_NE(signed_in("ann@acme.example", kNewPassword), "");
  // Spent: the password it was made for is gone.
  EXPECT_EQ(reset_password_page(zoned_service, token).status, 410);
  EXPECT_EQ(
      reset_password(
          zoned_service, visit(),
          {{"t", token}, {"new", "yet another passphrase"}, {"again", "yet another passphrase"}})
          .status,
      410);

  // A second link a second too late, and one tampered with.
  mail_reset_link(zoned_service, visit(), {{"email", "ann@acme.example"}});
  const std::string late = link_in_mail();
  zoned.advance(30 * 60 + 1);
  EXPECT_EQ(reset_password_page(zoned_service, late).status, 410);
  std::string forged = late;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(reset_password_page(zoned_service, forged).status, 410);
  EXPECT_EQ(reset_password_page(zoned_service, "1.99999999999.00").status, 410);
  // A form from another site is refused before anything is mailed.
  Visit elsewhere = visit();
  elsewhere.origin = "https://evil.example";
  EXPECT_EQ(mail_reset_link(zoned_service, elsewhere, {{"email", "ann@acme.example"}}).status, 403);
}

TEST_P(AccountTest, ResetMailsPerAccountAreLimited) {
  for (int i = 0; i < storage::MAIL_LIMIT_PER_HOUR + 1; ++i) {
    mail_reset_link(zoned_service, visit(), {{"email", "ann@acme.example"}});
  }
  EXPECT_EQ(outbox_messages().size(), static_cast<std::size_t>(storage::MAIL_LIMIT_PER_HOUR));
  EXPECT_EQ(audited("password_reset_refused"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
