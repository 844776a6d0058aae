// A forgotten password: a link mailed to the account's address lets its owner choose a new
// one. The link holds the user, its end and a MAC over both and the current password hash with
// the server's secrets key, so nothing is stored, it works for 30 minutes, and it is spent the
// moment the password changes. Every address gets the same answer.
#include <cstdlib>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/accounts/password.h"
#include "services/cloud/accounts/sealed_secret.h"
#include "services/cloud/accounts/secret_token.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/runtime/page_shell.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/mail_quota.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::portal {
namespace {

constexpr std::int64_t kResetLinkSeconds = 30 * 60;
// A new person's first link: they may not read their mail the same hour.
constexpr std::int64_t kWelcomeLinkSeconds = 72 * 3600;
constexpr const char* kMailPasswordReset = "password_reset";

std::string field(const FormFields& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

Reply public_page(int status, const std::string& title, const std::string& body) {
  Reply r = runtime::html_reply(status, runtime::html_page(title, body));
  for (auto& h : r.headers) {
    // Forms posted from these pages must carry their Origin.
    if (h.first == "Referrer-Policy") h.second = "same-origin";
  }
  return r;
}

std::string link_mac(const Service& s, const storage::UserRecord& user, std::int64_t ends) {
  const std::string key =
      accounts::load_secrets_key(accounts::secrets_key_path(storage::database_file(s.db)), true);
  return accounts::derived_secret("korvel password reset:" + std::to_string(user.id) + "." +
                                      std::to_string(ends) + "." + user.password_hash,
                                  key);
}

// The user a link is for, while it is current and their password unchanged.
std::optional<storage::UserRecord> link_user(const Service& s, const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos || token.size() > 200) {
    return std::nullopt;
  }
  const std::string id_text = token.substr(0, first);
  const std::string ends_text = token.substr(first + 1, second - first - 1);
  if (id_text.empty() || ends_text.empty() ||
      id_text.find_first_not_of("0123456789") != std::string::npos ||
      ends_text.find_first_not_of("0123456789") != std::string::npos || id_text.size() > 18 ||
      ends_text.size() > 18) {
    return std::nullopt;
  }
  const std::int64_t ends = std::strtoll(ends_text.c_str(), nullptr, 10);
  if (static_cast<double>(ends) < s.wall_now()) return std::nullopt;
  const auto user = storage::find_user(s.db, std::strtoll(id_text.c_str(), nullptr, 10));
  if (!user || !accounts::same_secret(token.substr(second + 1), link_mac(s, *user, ends))) {
    return std::nullopt;
  }
  return user;
}

Reply spent_link() {
  return public_page(410, "Link no longer valid",
                     "<p class=\"notice bad\">This link has expired or was used already. <a "
                     "href=\"/sign-in/forgot\">Ask for a new one</a></p>");
}

std::string new_password_form(const std::string& token, const std::string& message) {
  return "<form class=\"card sign-in\" method=\"post\" action=\"/sign-in/reset\">\n" +
         (message.empty() ? std::string()
                          : "<p class=\"notice bad\" role=\"alert\">" + esc(message) + "</p>\n") +
         "<input type=\"hidden\" name=\"t\" value=\"" + esc(token) +
         "\">\n<label>New password (at least 12 characters)<input name=\"new\" "
         "type=\"password\" autocomplete=\"new-password\" minlength=\"12\" required "
         "autofocus></label>\n<label>New password again<input name=\"again\" type=\"password\" "
         "autocomplete=\"new-password\" minlength=\"12\" required></label>\n"
         "<button type=\"submit\">Set the new password</button>\n</form>\n";
}

void audit(const Service& s, const std::string& actor, const std::string& action,
           const std::string& detail, const Visit& v) {
  storage::record_audit(s.db,
                        {0, core::utc_timestamp(s.clock), actor, action, "", detail, v.address});
}

}  // namespace

Reply forgot_password_page() {
  return public_page(
      200, "Forgot your password?",
      "<form class=\"card sign-in\" method=\"post\" action=\"/sign-in/forgot\">\n"
      "<p>Enter your address: a link to choose a new password is mailed to it.</p>\n"
      "<label>E-mail address<input name=\"email\" type=\"email\" autocomplete=\"username\" "
      "required autofocus></label>\n<button type=\"submit\">Mail me a link</button>\n</form>\n");
}

Reply mail_reset_link(const Service& s, const Visit& v, const FormFields& form) {
  if (!same_origin(v)) return form_refused();
  const std::string email = core::to_lower(core::trim(field(form, "email")));
  const auto user = email.empty() ? std::nullopt : storage::find_user(s.db, email);
  if (user) {
    const double now = s.wall_now();
    bool allowed = false;
    s.db.write([&](storage::DbSession& conn) {
      allowed = storage::take_mail_allowance(conn, {"", user->email, kMailPasswordReset}, now);
    });
    if (allowed) {
      const auto ends = static_cast<std::int64_t>(now) + kResetLinkSeconds;
      const std::string link = s.public_url + "sign-in/reset?t=" + std::to_string(user->id) + "." +
                               std::to_string(ends) + "." + link_mac(s, *user, ends);
      s.outbox.send(user->email, "Choose a new Korvel password",
                    "Someone asked to reset the password of this Korvel portal account.\n\n"
                    "To choose a new password, open this link within 30 minutes:\n" +
                        link +
                        "\n\nIf it was not you, ignore this mail: your password stays as it "
                        "is.\n");
      audit(s, user->email, "password_reset_mailed", "reset link mailed", v);
    } else {
      audit(s, user->email, "password_reset_refused", "mail limit reached", v);
    }
  }
  return public_page(200, "Check your mail",
                     "<p class=\"notice\" role=\"status\">If an account uses this address, a "
                     "link to choose a new password is on its way. It works for 30 "
                     "minutes.</p>\n<p><a href=\"/sign-in\">Back to sign-in</a></p>");
}

void mail_welcome_link(const Service& s, const storage::UserRecord& user,
                       const std::string& added_by) {
  const auto ends = static_cast<std::int64_t>(s.wall_now()) + kWelcomeLinkSeconds;
  const std::string link = s.public_url + "sign-in/reset?t=" + std::to_string(user.id) + "." +
                           std::to_string(ends) + "." + link_mac(s, user, ends);
  s.outbox.send(user.email, "Your Korvel portal account",
                "An account on the consultancy's Korvel portal was made for this address by " +
                    added_by + ".\n\nTo choose your password, open this link within 72 hours:\n" +
                    link + "\n\nThen sign in at " + s.public_url + "sign-in\n");
}

Reply reset_password_page(const Service& s, const std::string& token) {
  if (!link_user(s, token)) return spent_link();
  return public_page(200, "Choose a new password", new_password_form(token, ""));
}

Reply reset_password(const Service& s, const Visit& v, const FormFields& form) {
  if (!same_origin(v)) return form_refused();
  const std::string token = field(form, "t");
  const auto user = link_user(s, token);
  if (!user) return spent_link();
  const std::string fresh = field(form, "new");
  std::string problem;
  if (fresh != field(form, "again")) {
    problem = "The two passwords differ.";
  } else if (const auto p = accounts::password_problem(fresh)) {
    problem = *p;
  }
  if (!problem.empty()) {
    return public_page(400, "Choose a new password", new_password_form(token, problem));
  }
  storage::set_password_hash(s.db, user->email, accounts::hash_password(fresh));
  audit(s, user->email, "password_reset", "new password set from a mailed link", v);
  return public_page(200, "Password changed",
                     "<p class=\"notice\" role=\"status\">Your password is changed. <a "
                     "href=\"/sign-in\">Sign in</a></p>");
}

}  // namespace korvel::cloud::portal
