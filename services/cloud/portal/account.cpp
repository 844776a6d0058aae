// The signed-in person's own account: their password, changed with the current one, and the
// one-time code, set up from a QR code and confirmed with a first code before it counts.
#include <cmath>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/accounts/password.h"
#include "services/cloud/accounts/qr_code.h"
#include "services/cloud/accounts/sealed_secret.h"
#include "services/cloud/accounts/secret_token.h"
#include "services/cloud/accounts/sign_in_throttle.h"
#include "services/cloud/accounts/totp.h"
#include "services/cloud/portal/access_state.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::portal {
namespace {

constexpr std::size_t kCodeKeyBytes = 20;

std::string field(const FormFields& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

void audit(const Service& s, const Viewer& viewer, const std::string& action,
           const std::string& detail, const Visit& v) {
  storage::record_audit(
      s.db, {0, core::utc_timestamp(s.clock), viewer.email, action, "", detail, v.address});
}

std::string hidden_token(const Viewer& viewer) {
  return "<input type=\"hidden\" name=\"form_token\" value=\"" + esc(viewer.form_token) + "\">\n";
}

std::string secrets_key(const Service& s) {
  return accounts::load_secrets_key(accounts::secrets_key_path(storage::database_file(s.db)), true);
}

// The key being set up travels in the confirm form, sealed and bound to its user, so nothing
// is stored until the first code proves the app holds it.
std::string sealed_pending(const Service& s, const Viewer& viewer, const std::string& key) {
  return accounts::seal(std::to_string(viewer.user_id) + ":" + accounts::base32_encode(key),
                        secrets_key(s));
}

std::optional<std::string> unsealed_pending(const Service& s, const Viewer& viewer,
                                            const std::string& sealed) {
  const auto plain = accounts::unseal(sealed, secrets_key(s));
  const std::string prefix = std::to_string(viewer.user_id) + ":";
  if (!plain || plain->rfind(prefix, 0) != 0) return std::nullopt;
  return plain->substr(prefix.size());
}

std::string password_section(const Viewer& viewer, const std::string& message) {
  return "<h2>Password</h2>\n<section class=\"card\">" +
         (message.empty() ? std::string()
                          : "<p class=\"notice bad\" role=\"alert\">" + esc(message) + "</p>\n") +
         "<form method=\"post\" action=\"/account/password\">\n" + hidden_token(viewer) +
         "<label>Current password<input name=\"current\" type=\"password\" "
         "autocomplete=\"current-password\" required></label>\n"
         "<label>New password (at least 12 characters)<input name=\"new\" type=\"password\" "
         "autocomplete=\"new-password\" minlength=\"12\" required></label>\n"
         "<label>New password again<input name=\"again\" type=\"password\" "
         "autocomplete=\"new-password\" minlength=\"12\" required></label>\n"
         "<button type=\"submit\">Change password</button>\n"
         "<p class=\"muted\">Changing it signs you out everywhere.</p></form></section>\n";
}

std::string code_section(const Viewer& viewer, bool code_on) {
  return std::string("<h2>One-time code</h2>\n<section class=\"card\"><p>") +
         (code_on ? "On: signing in asks for the code your authenticator app shows."
                  : "Off: signing in asks for your password only.") +
         "</p>\n<form method=\"post\" action=\"/account/code\">\n" + hidden_token(viewer) +
         "<input type=\"hidden\" name=\"step\" value=\"start\">\n<button type=\"submit\">" +
         (code_on ? "Move it to another app" : "Set up a one-time code") +
         "</button></form></section>\n";
}

Reply page(const Service& s, const Viewer& viewer, int status, const std::string& body) {
  return portal_html(status, "Your account", body, viewer);
}

// The QR code to scan and the form for the first code.
Reply code_setup_page(const Service& s, const Viewer& viewer, const std::string& key_base32,
                      const std::string& sealed, const std::string& message) {
  const auto key = accounts::base32_decode(key_base32).value_or("");
  const std::string uri = accounts::totp_enrolment_uri("Korvel", viewer.email, key);
  std::string grouped;
  for (std::size_t i = 0; i < key_base32.size(); i += 4) {
    grouped += (i ? " " : "") + key_base32.substr(i, 4);
  }
  std::string body =
      "<h2>Set up a one-time code</h2>\n<section class=\"card\">"
      "<p>Scan this code with your authenticator app, then enter the six digits it shows.</p>\n" +
      accounts::qr_code_svg(uri, "QR code for your authenticator app") +
      "\n<p class=\"muted\">Cannot scan? Type this key into the app: <code class=\"key\">" +
      esc(grouped) + "</code></p>\n";
  if (!message.empty()) body += "<p class=\"notice bad\" role=\"alert\">" + esc(message) + "</p>\n";
  body += "<form method=\"post\" action=\"/account/code\">\n" + hidden_token(viewer) +
          "<input type=\"hidden\" name=\"step\" value=\"confirm\">\n"
          "<input type=\"hidden\" name=\"pending\" value=\"" +
          esc(sealed) +
          "\">\n<label>First code<input name=\"code\" inputmode=\"numeric\" "
          "autocomplete=\"one-time-code\" pattern=\"[0-9]{6}\" maxlength=\"6\" required "
          "autofocus></label>\n<button type=\"submit\">Turn on</button>\n</form></section>\n";
  return page(s, viewer, message.empty() ? 200 : 400, body);
}

}  // namespace

Reply account_page(const Service& s, const Viewer& viewer) {
  const auto user = storage::find_user(s.db, viewer.user_id);
  if (!user) return page(s, viewer, 404, "<p>This account no longer exists.</p>");
  std::string body = "<p class=\"muted\">Signed in as " + esc(viewer.email) + ".</p>\n";
  if (viewer.form_token.empty()) {
    return page(s, viewer, 200,
                body + "<p>An API token cannot change the account; sign in to do so.</p>");
  }
  return page(
      s, viewer, 200,
      body + password_section(viewer, "") + code_section(viewer, !user->totp_secret.empty()));
}

Reply change_password(const Service& s, Accounts& accounts, const Viewer& viewer, const Visit& v,
                      const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  const auto user = storage::find_user(s.db, viewer.user_id);
  if (!user) return form_refused();
  auto& throttle = accounts.state().throttle;
  const auto refuse = [&](const std::string& why) {
    return page(s, viewer, 400, password_section(viewer, why));
  };
  if (const double wait = throttle.wait_seconds(user->email, v.address, s.clock.monotonic_time());
      wait > 0) {
    const auto minutes = static_cast<long>(std::ceil(wait / 60.0));
    return page(s, viewer, 429,
                password_section(viewer, "Too many wrong passwords. Try again in " +
                                             std::to_string(minutes) +
                                             (minutes == 1 ? " minute." : " minutes.")));
  }
  if (!accounts::password_matches(user->password_hash, field(form, "current"))) {
    throttle.record_failure(user->email, v.address, s.clock.monotonic_time());
    audit(s, viewer, "password_change_failed", "wrong current password", v);
    return refuse("The current password is not right.");
  }
  const std::string fresh = field(form, "new");
  if (fresh != field(form, "again")) return refuse("The two new passwords differ.");
  if (const auto problem = accounts::password_problem(fresh)) return refuse(*problem);
  storage::set_password_hash(s.db, user->email, accounts::hash_password(fresh));
  audit(s, viewer, "password_changed", "by the user; every session ended", v);
  Reply r = runtime::html_reply(303, "");
  r.headers.emplace_back("Location", "/sign-in");
  return r;
}

Reply set_up_code(const Service& s, const Viewer& viewer, const Visit& v, const FormFields& form) {
  if (!form_accepted(v, viewer, form)) return form_refused();
  if (field(form, "step") != "confirm") {
    const std::string key = accounts::random_bytes(kCodeKeyBytes);
    return code_setup_page(s, viewer, accounts::base32_encode(key), sealed_pending(s, viewer, key),
                           "");
  }
  const std::string sealed = field(form, "pending");
  const auto key_base32 = unsealed_pending(s, viewer, sealed);
  if (!key_base32) return form_refused();
  const auto key = accounts::base32_decode(*key_base32);
  const auto step =
      key ? accounts::accepted_totp_step(*key, core::trim(field(form, "code")),
                                         static_cast<std::int64_t>(s.wall_now()), std::nullopt)
          : std::nullopt;
  if (!step) {
    return code_setup_page(s, viewer, *key_base32, sealed,
                           "That code is not the one the app shows now. Try the next one.");
  }
  storage::set_totp_secret(s.db, viewer.email, accounts::seal(*key_base32, secrets_key(s)));
  storage::use_totp_step(s.db, viewer.user_id, *step);
  audit(s, viewer, "second_factor_set_up", "one-time code turned on by the user", v);
  return page(s, viewer, 200,
              "<p class=\"notice\" role=\"status\">One-time codes are on. Signing in now asks "
              "for the code your app shows.</p>\n" +
                  code_section(viewer, true));
}

}  // namespace korvel::cloud::portal
