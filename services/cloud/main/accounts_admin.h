// The admin commands for the portal's people: users and their passwords, which engagements each
// may see, the one-time-code second factor, personal API tokens, and the audit trail. Passwords
// are read from standard input; tokens and enrolment addresses are printed once and never
// stored as shown. Called from the admin dispatcher on the main thread.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/main/args.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::main {

struct AdminIo {
  storage::Database& db;
  const core::Clock& clock;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

int add_user(const AdminIo& io, const Args& a);      // add-user EMAIL   (password on stdin)
int set_password(const AdminIo& io, const Args& a);  // set-password EMAIL
int remove_user(const AdminIo& io, const Args& a);   // remove-user EMAIL
int set_access(const AdminIo& io, const Args& a);    // set-access EMAIL [CLIENT_KEY...]
int make_admin(const AdminIo& io, const Args& a);    // make-admin EMAIL
int list_users(const AdminIo& io, const Args& a);    // users
int enable_totp(const AdminIo& io, const Args& a);   // enable-totp EMAIL
int disable_totp(const AdminIo& io, const Args& a);  // disable-totp EMAIL
int issue_token(const AdminIo& io, const Args& a);   // issue-token EMAIL --label L
int revoke_token(const AdminIo& io, const Args& a);  // revoke-token EMAIL [--label L]
int show_audit(const AdminIo& io, const Args& a);    // audit [--actor ...]

// The audit record of a command that changed or read the server's data, done or failed, with
// the operating-system user who ran it (`args` as typed; no secret is ever on the command
// line). Reading the trail itself is not recorded. Never throws: a trail that cannot be
// written (a database without its tables yet) must not hide the command's own answer.
void record_admin_command(storage::Database& db, const core::Clock& clock,
                          const std::vector<std::string>& args, bool done);

}  // namespace korvel::cloud::main
