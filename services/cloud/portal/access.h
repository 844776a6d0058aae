// Who may see the portal: people signed in with a password (and a one-time code when they turned
// one on) hold a session cookie; tools send a personal API token as a Bearer token. Both are
// random 256-bit secrets of which the server keeps only digests. A viewer sees only the clients
// granted to them, or every client as an administrator. Builds without the accounts library
// keep the portal closed (503). Request threads call; Accounts is shared by them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::portal {

using runtime::Reply;
using runtime::Service;

// Sessions end after this long without a request, and this long after sign-in at most.
inline constexpr double kSessionIdleSeconds = 8 * 3600.0;
inline constexpr double kSessionLifetimeSeconds = 7 * 24 * 3600.0;
// The cookie's name over HTTPS (the prefix makes browsers insist on Secure, Path=/ and no
// Domain) and over plain loopback HTTP.
inline constexpr const char* kSecureSessionCookie = "__Host-korvel_session";
inline constexpr const char* kPlainSessionCookie = "korvel_session";

// What the HTTP layer read from a request for the gate.
struct Visit {
  std::string cookie;         // the Cookie header
  std::string authorization;  // the Authorization header
  std::string origin;         // the Origin header
  std::string host;           // the Host header
  std::string address;        // the person's address (the proxy's X-Forwarded-For from loopback)
  bool https = false;         // reached through the TLS proxy (X-Forwarded-Proto from loopback)
  bool wants_json = false;    // a /portal/*.json route: refusals are JSON, not a redirect
  std::string path;
};

using FormFields = std::map<std::string, std::string>;

struct Viewer {
  std::int64_t user_id = 0;
  std::string email;
  bool administrator = false;
  // What forms that change state carry; derived from the session id, empty for an API token.
  std::string form_token;
  storage::ClientScope scope() const { return {administrator, user_id}; }
};

// State shared by request threads: the sign-in throttle and the limit on failure records.
class Accounts {
 public:
  Accounts();
  ~Accounts();
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;
  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// False in builds without the accounts library: there the portal answers 503.
bool accounts_available();

// The viewer behind the session cookie or the Bearer token, or the reply for anyone else: 401
// JSON on JSON routes, a redirect to the sign-in page for pages; nothing of any client.
std::variant<Viewer, Reply> admit(const Service& service, const Visit& visit);

Reply sign_in_page(const Service& service, const Visit& visit);
// Seals one-time-code keys that an older database holds in clear (creating the secrets key
// when there is none yet); the server calls it at start. The number sealed. Throws when the
// secrets key cannot be read or made.
std::int64_t seal_clear_code_keys(const Service& service);

// Records the summary of failed sign-ins held back from the audit trail once their window has
// ended; the server calls it with its hourly purge, so that a last burst is not left unsaid.
void record_held_back_failures(const Service& service, Accounts& accounts);

// Removes sessions past their idle time or their lifetime, so that the table holds only live
// ones; the server calls it with its hourly purge. The number removed.
std::int64_t end_stale_sessions(const Service& service);

// POST /sign-in: e-mail and password; then the one-time code when the user has one.
Reply sign_in(const Service& service, Accounts& accounts, const Visit& visit,
              const FormFields& form);
// POST /sign-in/code: the code of a session whose password was right.
Reply second_factor(const Service& service, Accounts& accounts, const Visit& visit,
                    const FormFields& form);
// POST /sign-out.
Reply sign_out(const Service& service, const Visit& visit, const FormFields& form);

// GET /account: the signed-in person's password and one-time code.
Reply account_page(const Service& service, const Viewer& viewer);
// POST /account/password: the current password, the new one twice; ends every session. Wrong
// current passwords count against the sign-in throttle.
Reply change_password(const Service& service, Accounts& accounts, const Viewer& viewer,
                      const Visit& visit, const FormFields& form);
// POST /account/code: "start" shows a new key as a QR code; "confirm" turns it on once the
// first code from the app matches.
Reply set_up_code(const Service& service, const Viewer& viewer, const Visit& visit,
                  const FormFields& form);

// Administration for administrators (the gate lets no one else in). GET /admin: clients and
// people with their forms. POST /admin/clients adds a client and shows its keys once;
// /admin/client pauses or resumes uploads or rotates the enrolment secret ("action");
// /admin/machine revokes or lapses a machine; /admin/people adds a person and mails them a
// link to choose their password; /admin/person saves their grants or removes them.
Reply administration_page(const Service& service, const Viewer& viewer);
Reply add_client_form(const Service& service, const Viewer& viewer, const Visit& visit,
                      const FormFields& form);
Reply client_action_form(const Service& service, const Viewer& viewer, const Visit& visit,
                         const FormFields& form);
Reply machine_action_form(const Service& service, const Viewer& viewer, const Visit& visit,
                          const FormFields& form);
Reply add_person_form(const Service& service, const Viewer& viewer, const Visit& visit,
                      const FormFields& form);
Reply person_action_form(const Service& service, const Viewer& viewer, const Visit& visit,
                         const FormFields& form);

// A forgotten password. GET /sign-in/forgot: the address form; POST: a reset link mailed when
// the address has an account (the same answer either way, mail per account limited). GET
// /sign-in/reset?t=: the new-password form while the link is valid; POST: sets it and ends
// every session.
Reply forgot_password_page();
Reply mail_reset_link(const Service& service, const Visit& visit, const FormFields& form);
Reply reset_password_page(const Service& service, const std::string& token);
Reply reset_password(const Service& service, const Visit& visit, const FormFields& form);
// Mails a new person the link to choose their first password (valid 72 hours).
void mail_welcome_link(const Service& service, const storage::UserRecord& user,
                       const std::string& added_by);

// A form that changes state was sent from one of the server's own pages: its Origin is this
// server's (the scheme the person used and the Host header) and, when given, its token matches.
bool same_origin(const Visit& visit);
// A state-changing form of a signed-in viewer: same origin, and the token of their session.
bool form_accepted(const Visit& visit, const Viewer& viewer, const FormFields& form);
// The page a refused form gets.
Reply form_refused();

}  // namespace korvel::cloud::portal
