#include "services/cloud/main/accounts_admin.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/accounts/password.h"
#include "services/cloud/accounts/sealed_secret.h"
#include "services/cloud/accounts/secret_token.h"
#include "services/cloud/accounts/totp.h"
#include "services/cloud/main/exit_status.h"
#include "services/cloud/main/os_user.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/schema.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::main {

namespace {

constexpr std::size_t kTotpSecretBytes = 20;

std::string email_of(const Args& a, std::size_t positional, const char* command) {
  if (a.positional.size() != positional) {
    throw UsageError(std::string(command) + " needs one e-mail address");
  }
  const std::string email = core::to_lower(core::trim(a.positional[0]));
  if (auto problem = storage::check_identifier("the e-mail address", email)) {
    throw UsageError(*problem);
  }
  if (email.find('@') == std::string::npos) throw UsageError("the e-mail address has no @");
  return email;
}

int no_user(const AdminIo& io, const std::string& email) {
  io.err << "✗ No user " << email << " on this server.\n";
  return kExitFailed;
}

// Whether a person types the input: standard input itself (not a test's stream) on a terminal.
bool at_terminal(const AdminIo& io) { return &io.in == &std::cin && ::isatty(STDIN_FILENO) == 1; }

// One line of input; at a terminal the prompt goes to standard error and the typing is not
// echoed.
std::string read_secret_line(const AdminIo& io, const char* prompt) {
  const bool terminal = at_terminal(io);
  termios before{};
  const bool quiet = terminal && ::tcgetattr(STDIN_FILENO, &before) == 0;
  // Silent before the prompt shows, so that nothing typed at once is echoed.
  if (quiet) {
    termios silent = before;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  if (terminal) io.err << prompt << std::flush;
  std::string line;
  std::getline(io.in, line);
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
  if (terminal) io.err << "\n";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The new password, checked against the password rule: the first line of standard input, or
// at a terminal typed twice without echo. Nothing when it fails.
std::optional<std::string> password_from_stdin(const AdminIo& io) {
  const std::string line = read_secret_line(io, "New password: ");
  if (line.empty()) throw UsageError("the password is read from standard input");
  if (auto problem = accounts::password_problem(line)) {
    io.err << "✗ " << *problem << " Nothing was changed.\n";
    return std::nullopt;
  }
  if (at_terminal(io) && read_secret_line(io, "The same password again: ") != line) {
    io.err << "✗ The two passwords differ. Nothing was changed.\n";
    return std::nullopt;
  }
  return line;
}

void audit(const AdminIo& io, const std::string& action, const std::string& subject,
           const std::string& detail = "") {
  storage::record_audit(io.db,
                        {0, core::utc_timestamp(io.clock), "admin", action, "",
                         subject + (detail.empty() ? "" : ": " + detail), command_line_origin()});
}

}  // namespace

int add_user(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "add-user");
  storage::create_cloud_schema(io.db);
  const auto password = password_from_stdin(io);
  if (!password) return kExitFailed;
  if (!storage::add_user(io.db, email, accounts::hash_password(*password),
                         core::utc_timestamp(io.clock))) {
    io.err << "✗ User " << email << " exists already; set-password changes the password.\n";
    return kExitFailed;
  }
  io.out << "✓ User " << email
         << " added. They see no engagement until set-access or make-admin grants one.\n";
  return kExitDone;
}

int set_password(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "set-password");
  storage::create_cloud_schema(io.db);
  if (!storage::find_user(io.db, email)) return no_user(io, email);
  const auto password = password_from_stdin(io);
  if (!password) return kExitFailed;
  storage::set_password_hash(io.db, email, accounts::hash_password(*password));
  io.out << "✓ Password of " << email << " changed; their sessions have ended.\n";
  return kExitDone;
}

int remove_user(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "remove-user");
  storage::create_cloud_schema(io.db);
  if (!storage::remove_user(io.db, email)) return no_user(io, email);
  io.out << "✓ User " << email << " removed with their sessions and API tokens.\n";
  return kExitDone;
}

int set_access(const AdminIo& io, const Args& a) {
  if (a.positional.empty()) throw UsageError("set-access needs an e-mail address");
  Args first = a;
  first.positional.resize(1);
  const std::string email = email_of(first, 1, "set-access");
  const std::vector<std::string> keys(a.positional.begin() + 1, a.positional.end());
  storage::create_cloud_schema(io.db);
  for (const auto& key : keys) {
    if (!storage::find_client(io.db, key)) {
      io.err << "✗ No client " << key << " on this server; nothing was changed.\n";
      return kExitFailed;
    }
  }
  if (!storage::set_access(io.db, email, false, keys)) return no_user(io, email);
  std::string list;
  for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
  io.out << "✓ " << email << " sees " << (keys.empty() ? "no engagement" : list) << ".\n";
  return kExitDone;
}

int make_admin(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "make-admin");
  storage::create_cloud_schema(io.db);
  if (!storage::set_access(io.db, email, true, {})) return no_user(io, email);
  io.out << "✓ " << email << " is an administrator and sees every engagement.\n";
  return kExitDone;
}

int list_users(const AdminIo& io, const Args& a) {
  if (!a.positional.empty()) throw UsageError("users takes no arguments");
  storage::create_cloud_schema(io.db);
  const auto users = storage::list_users(io.db);
  if (users.empty()) io.out << "No users yet: add-user creates the first one.\n";
  for (const auto& u : users) {
    io.out << u.email << "  ";
    if (u.administrator) {
      io.out << "administrator (every engagement)";
    } else {
      const auto keys = storage::granted_clients(io.db, u.id);
      std::string list;
      for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
      io.out << "sees " << (keys.empty() ? "no engagement" : list);
    }
    io.out << (u.totp_secret.empty() ? "" : "; one-time code on");
    const auto tokens = storage::api_tokens_of(io.db, u.id);
    if (!tokens.empty()) io.out << "; " << tokens.size() << " API token(s)";
    io.out << "\n";
  }
  return kExitDone;
}

int enable_totp(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "enable-totp");
  storage::create_cloud_schema(io.db);
  const std::string key = accounts::random_bytes(kTotpSecretBytes);
  const std::string sealing_key =
      accounts::load_secrets_key(accounts::secrets_key_path(storage::database_file(io.db)), true);
  if (!storage::set_totp_secret(io.db, email,
                                accounts::seal(accounts::base32_encode(key), sealing_key))) {
    return no_user(io, email);
  }
  audit(io, "enrolment", email, "one-time code turned on");
  io.out << "✓ One-time codes are on for " << email
         << ". Add this address to their authenticator app now; it is not shown again:\n"
         << accounts::totp_enrolment_uri("Korvel", email, key) << "\n";
  return kExitDone;
}

int disable_totp(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "disable-totp");
  storage::create_cloud_schema(io.db);
  if (!storage::set_totp_secret(io.db, email, "")) return no_user(io, email);
  audit(io, "revocation", email, "one-time code turned off");
  io.out << "✓ One-time codes are off for " << email << ".\n";
  return kExitDone;
}

int issue_token(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "issue-token");
  const auto label = a.option("--label");
  if (!label) throw UsageError("issue-token needs --label (what the token is for)");
  if (auto problem = storage::check_identifier("the label", *label)) throw UsageError(*problem);
  storage::create_cloud_schema(io.db);
  const auto user = storage::find_user(io.db, email);
  if (!user) return no_user(io, email);
  const std::string token = accounts::new_secret_token();
  storage::add_api_token(io.db, user->id, accounts::secret_digest(token), *label,
                         core::utc_timestamp(io.clock));
  audit(io, "enrolment", email, "API token " + *label + " issued");
  io.out << "✓ API token \"" << *label << "\" for " << email
         << " (send it as Authorization: Bearer TOKEN; it is not shown again):\n"
         << token << "\n";
  return kExitDone;
}

int revoke_token(const AdminIo& io, const Args& a) {
  const std::string email = email_of(a, 1, "revoke-token");
  storage::create_cloud_schema(io.db);
  const auto user = storage::find_user(io.db, email);
  if (!user) return no_user(io, email);
  const std::string label = a.option("--label").value_or("");
  const auto n = storage::revoke_api_tokens(io.db, user->id, label);
  if (n == 0) {
    io.err << "✗ " << email << " has no API token" << (label.empty() ? "" : " " + label) << ".\n";
    return kExitFailed;
  }
  audit(io, "revocation", email,
        std::to_string(n) + " API token(s)" + (label.empty() ? "" : " " + label) + " revoked");
  io.out << "✓ " << n << " API token(s) of " << email << " revoked.\n";
  return kExitDone;
}

}  // namespace korvel::cloud::main
