#include "services/cloud/portal/access.h"

#include <cmath>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/accounts/failure_record_limit.h"
#include "services/cloud/accounts/password.h"
#include "services/cloud/accounts/sealed_secret.h"
#include "services/cloud/accounts/secret_token.h"
#include "services/cloud/accounts/sign_in_throttle.h"
#include "services/cloud/accounts/totp.h"
#include "services/cloud/portal/access_state.h"
#include "services/cloud/portal/html.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/sessions.h"

namespace korvel::cloud::portal {

Accounts::Accounts() : state_(std::make_unique<State>()) {}
Accounts::~Accounts() = default;

bool accounts_available() { return true; }

namespace {

// Sessions are noted as seen at most this often, so reading pages costs few writes.
constexpr double kTouchEverySeconds = 60.0;
constexpr std::size_t kLongestField = 320;

std::string cookie_name(const Visit& v) {
  return v.https ? kSecureSessionCookie : kPlainSessionCookie;
}

// The value of cookie `name` in a Cookie header; empty when absent.
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    const std::string pair = core::trim(header.substr(at, end - at));
    const auto eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    at = end + 1;
  }
  return "";
}

std::string session_cookie(const Visit& v, const std::string& value, bool clear) {
  std::string out = cookie_name(v) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
  if (v.https) out += "; Secure";
  if (clear) out += "; Max-Age=0";
  return out;
}

std::string field(const FormFields& form, const char* name) {
  auto it = form.find(name);
  if (it == form.end()) return "";
  return it->second.size() > kLongestField * 4 ? it->second.substr(0, kLongestField * 4)
                                               : it->second;
}

std::string account_key(std::string email) {
  email = core::to_lower(core::trim(email));
  if (email.size() > kLongestField) email.resize(kLongestField);
  return email;
}

void audit(const Service& s, const std::string& actor, const std::string& action, const Visit& v,
           const std::string& detail = "", const std::string& client = "") {
  storage::record_audit(
      s.db, {0, core::utc_timestamp(s.clock), actor, action, client, detail, v.address});
}

void audit_summary(const Service& s, const accounts::FailureRecordLimit::Summary& held) {
  const std::string addresses =
      (held.addresses_capped ? "at least " : "") + std::to_string(held.addresses) +
      (held.addresses == 1 && !held.addresses_capped ? " address" : " addresses");
  storage::record_audit(
      s.db, {0, core::utc_timestamp(s.clock), "anonymous", "sign_in_failures_summarised", "",
             std::to_string(held.failures) + " further failed sign-in(s) from " + addresses +
                 " between " + held.first_at + " and " + held.last_at + ", not recorded one by one",
             ""});
}

// A failed or slowed sign-in: recorded on its own while the window allows, else counted into
// the window's summary.
void audit_failure(const Service& s, Accounts& accounts, const std::string& account,
                   const std::string& action, const Visit& v, const std::string& detail = "") {
  const auto decision = accounts.state().failure_records.note(v.address, s.clock.monotonic_time(),
                                                              core::utc_timestamp(s.clock));
  if (decision.summary) audit_summary(s, *decision.summary);
  if (decision.record) audit(s, account, action, v, detail);
}

Reply redirect(const std::string& location) {
  Reply r = runtime::html_reply(303, "");
  r.headers.emplace_back("Location", location);
  return r;
}

// The session the visit's cookie names and its token, when it is current.
struct CurrentSession {
  std::string token;
  std::string digest;
  storage::SessionRecord record;
};

std::optional<CurrentSession> current_session(const Service& s, const Visit& v) {
  const std::string token = cookie_value(v.cookie, cookie_name(v));
  if (token.size() != 64) return std::nullopt;
  const std::string digest = accounts::secret_digest(token);
  auto record = storage::find_session(s.db, digest);
  if (!record) return std::nullopt;
  const double now = s.wall_now();
  if (now - record->last_seen_epoch > kSessionIdleSeconds ||
      now - record->created_epoch > kSessionLifetimeSeconds) {
    storage::end_session(s.db, digest);
    return std::nullopt;
  }
  return CurrentSession{token, digest, *record};
}

std::string form_token_of(const std::string& session_token) {
  return accounts::derived_secret("korvel portal form", session_token);
}

bool form_token_ok(const CurrentSession& session, const FormFields& form) {
  return accounts::same_secret(field(form, "form_token"), form_token_of(session.token));
}

}  // namespace

Reply form_refused() {
  return runtime::html_reply(
      403, runtime::html_page("Form refused",
                              "<p class=\"notice bad\">This form did not come from this "
                              "server's own page. <a href=\"/\">Open the portal</a></p>"));
}

namespace {

// The sign-in page, or its one-time-code step.
Reply sign_in_form(int status, const std::string& message, bool code_step,
                   const std::string& form_token = "") {
  std::string body = "<form class=\"card sign-in\" method=\"post\" action=\"" +
                     std::string(code_step ? "/sign-in/code" : "/sign-in") + "\">\n";
  if (!message.empty()) body += "<p class=\"notice bad\" role=\"alert\">" + esc(message) + "</p>\n";
  if (code_step) {
    body +=
        "<p>Enter the six-digit code your authenticator app shows for Korvel.</p>\n"
        "<label>One-time code<input name=\"code\" inputmode=\"numeric\" "
        "autocomplete=\"one-time-code\" pattern=\"[0-9]{6}\" maxlength=\"6\" required "
        "autofocus></label>\n<input type=\"hidden\" name=\"form_token\" value=\"" +
        esc(form_token) + "\">\n<button type=\"submit\">Confirm</button>\n";
  } else {
    body +=
        "<label>E-mail address<input name=\"email\" type=\"email\" autocomplete=\"username\" "
        "required autofocus></label>\n<label>Password<input name=\"password\" "
        "type=\"password\" autocomplete=\"current-password\" required></label>\n"
        "<button type=\"submit\">Sign in</button>\n"
        "<p class=\"muted\"><a href=\"/sign-in/forgot\">Forgot your password?</a></p>\n";
  }
  body += "</form>\n";
  Reply r = runtime::html_reply(status, runtime::html_page("Sign in to Korvel", body));
  for (auto& h : r.headers) {
    // Forms posted from these pages must carry their Origin.
    if (h.first == "Referrer-Policy") h.second = "same-origin";
  }
  return r;
}

const std::string& decoy_hash() {
  // Unknown addresses cost a hash check too, so timing does not tell which addresses exist.
  static const std::string hash = accounts::hash_password("korvel decoy password");
  return hash;
}

Reply throttled(const Service& s, Accounts& accounts, const Visit& v, const std::string& account,
                double wait) {
  audit_failure(s, accounts, account, "sign_in_throttled", v);
  const auto minutes = static_cast<long>(std::ceil(wait / 60.0));
  Reply r = sign_in_form(429,
                         "Too many failed sign-ins. Try again in " + std::to_string(minutes) +
                             (minutes == 1 ? " minute." : " minutes."),
                         false);
  r.headers.emplace_back("Retry-After", std::to_string(static_cast<long>(std::ceil(wait))));
  return r;
}

// The user's one-time-code key; nothing when it cannot be read, which refuses every code
// rather than let anyone in.
std::optional<std::string> one_time_code_key(const Service& s, const storage::UserRecord& user) {
  if (!accounts::is_sealed(user.totp_secret)) return accounts::base32_decode(user.totp_secret);
  try {
    const std::string key =
        accounts::load_secrets_key(accounts::secrets_key_path(storage::database_file(s.db)), false);
    const auto plain = accounts::unseal(user.totp_secret, key);
    if (!plain) {
      s.log.error("one-time code of " + user.email + " cannot be unsealed with this secrets key");
      return std::nullopt;
    }
    return accounts::base32_decode(*plain);
  } catch (const std::exception& e) {
    s.log.error(std::string("one-time codes cannot be checked: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

bool same_origin(const Visit& v) {
  if (v.origin.empty() || v.host.empty()) return false;
  return v.origin == std::string(v.https ? "https://" : "http://") + v.host;
}

bool form_accepted(const Visit& v, const Viewer& viewer, const FormFields& form) {
  return same_origin(v) && !viewer.form_token.empty() &&
         accounts::same_secret(field(form, "form_token"), viewer.form_token);
}

std::variant<Viewer, Reply> admit(const Service& s, const Visit& v) {
  const auto refuse = [&]() -> Reply {
    if (v.wants_json) {
      return runtime::error_reply(401, "sign_in_required",
                                  "Sign in, or send a personal API token as a Bearer token.");
    }
    return redirect("/sign-in");
  };
  if (v.authorization.rfind("Bearer ", 0) == 0) {
    const std::string token = core::trim(v.authorization.substr(7));
    const auto owner = token.empty() ? std::nullopt
                                     : storage::api_token_user(s.db, accounts::secret_digest(token),
                                                               core::utc_timestamp(s.clock));
    const auto user = owner ? storage::find_user(s.db, *owner) : std::nullopt;
    if (!user) {
      audit(s, "unknown token", "api_token_refused", v, v.path);
      return runtime::error_reply(401, "bad_token", "This API token is not valid.");
    }
    audit(s, user->email, "api_token_used", v, v.path);
    return Viewer{user->id, user->email, user->administrator, ""};
  }
  const auto session = current_session(s, v);
  if (!session || session->record.second_factor_pending) return refuse();
  const auto user = storage::find_user(s.db, session->record.user_id);
  if (!user) return refuse();
  const double now = s.wall_now();
  if (now - session->record.last_seen_epoch >= kTouchEverySeconds) {
    storage::touch_session(s.db, session->digest, now);
  }
  return Viewer{user->id, user->email, user->administrator, form_token_of(session->token)};
}

void record_held_back_failures(const Service& s, Accounts& accounts) {
  if (const auto held = accounts.state().failure_records.flush(s.clock.monotonic_time())) {
    audit_summary(s, *held);
  }
}

std::int64_t seal_clear_code_keys(const Service& s) {
  std::int64_t sealed = 0;
  std::optional<std::string> key;
  for (const auto& user : storage::list_users(s.db)) {
    if (user.totp_secret.empty() || accounts::is_sealed(user.totp_secret)) continue;
    if (!key) {
      key = accounts::load_secrets_key(accounts::secrets_key_path(storage::database_file(s.db)),
                                       true);
    }
    if (storage::reseal_totp_secret(s.db, user.id, user.totp_secret,
                                    accounts::seal(user.totp_secret, *key))) {
      ++sealed;
    }
  }
  return sealed;
}

std::int64_t end_stale_sessions(const Service& s) {
  const double now = s.wall_now();
  return storage::drop_stale_sessions(s.db, now - kSessionIdleSeconds,
                                      now - kSessionLifetimeSeconds);
}

Reply sign_in_page(const Service& s, const Visit& v) {
  if (const auto session = current_session(s, v); session && !session->record.second_factor_pending)
    return redirect("/");
  return sign_in_form(200, "", false);
}

Reply sign_in(const Service& s, Accounts& accounts, const Visit& v, const FormFields& form) {
  if (!same_origin(v)) return form_refused();
  auto& throttle = accounts.state().throttle;
  const std::string account = account_key(field(form, "email"));
  const std::string password = field(form, "password");
  const double wait = throttle.wait_seconds(account, v.address, s.clock.monotonic_time());
  if (wait > 0) return throttled(s, accounts, v, account, wait);
  const auto user = account.empty() ? std::nullopt : storage::find_user(s.db, account);
  const bool matches = user ? accounts::password_matches(user->password_hash, password)
                            : (accounts::password_matches(decoy_hash(), password), false);
  if (!matches) {
    throttle.record_failure(account, v.address, s.clock.monotonic_time());
    audit_failure(s, accounts, account, "sign_in_failed", v, "password");
    return sign_in_form(401, "The e-mail address or the password is not right.", false);
  }
  const std::string token = accounts::new_secret_token();
  const double now = s.wall_now();
  const bool code_owed = !user->totp_secret.empty();
  storage::add_session(s.db, accounts::secret_digest(token), {user->id, now, now, code_owed});
  Reply r = code_owed ? sign_in_form(200, "", true, form_token_of(token)) : redirect("/");
  if (!code_owed) {
    // The count of failures ends only with the whole sign-in: a right password must not wipe
    // the wrong codes tried after it.
    throttle.record_success(account, v.address);
    audit(s, user->email, "sign_in", v);
  }
  r.headers.emplace_back("Set-Cookie", session_cookie(v, token, false));
  return r;
}

Reply second_factor(const Service& s, Accounts& accounts, const Visit& v, const FormFields& form) {
  const auto session = current_session(s, v);
  if (!session || !session->record.second_factor_pending) return redirect("/sign-in");
  if (!same_origin(v) || !form_token_ok(*session, form)) return form_refused();
  const auto user = storage::find_user(s.db, session->record.user_id);
  if (!user) return redirect("/sign-in");
  auto& throttle = accounts.state().throttle;
  const double wait = throttle.wait_seconds(user->email, v.address, s.clock.monotonic_time());
  if (wait > 0) return throttled(s, accounts, v, user->email, wait);
  const auto secret = one_time_code_key(s, *user);
  const auto step = secret ? accounts::accepted_totp_step(*secret, core::trim(field(form, "code")),
                                                          static_cast<std::int64_t>(s.wall_now()),
                                                          user->totp_last_step)
                           : std::nullopt;
  if (!step || !storage::use_totp_step(s.db, user->id, *step) ||
      !storage::complete_second_factor(s.db, session->digest, s.wall_now())) {
    throttle.record_failure(user->email, v.address, s.clock.monotonic_time());
    audit_failure(s, accounts, user->email, "sign_in_failed", v, "one-time code");
    return sign_in_form(401, "The code is not right, or it was used already.", true,
                        form_token_of(session->token));
  }
  throttle.record_success(user->email, v.address);
  audit(s, user->email, "sign_in", v, "with one-time code");
  return redirect("/");
}

Reply sign_out(const Service& s, const Visit& v, const FormFields& form) {
  const auto session = current_session(s, v);
  if (session) {
    if (!same_origin(v) || !form_token_ok(*session, form)) return form_refused();
    storage::end_session(s.db, session->digest);
    if (const auto user = storage::find_user(s.db, session->record.user_id)) {
      audit(s, user->email, "sign_out", v);
    }
  }
  Reply r = redirect("/sign-in");
  r.headers.emplace_back("Set-Cookie", session_cookie(v, "", true));
  return r;
}

}  // namespace korvel::cloud::portal
