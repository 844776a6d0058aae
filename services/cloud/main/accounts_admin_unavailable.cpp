// Builds without the accounts library (the Windows one) cannot hash a password, so the
// commands that need it refuse; the portal of such a build stays closed.
#include "services/cloud/main/accounts_admin.h"
#include "services/cloud/main/exit_status.h"

namespace korvel::cloud::main {

namespace {

int unavailable(const AdminIo& io, const Args&) {
  io.err << "✗ This build of korvel-cloud has no portal accounts (it lacks the password "
            "library); run the command with a Linux build on the same database.\n";
  return kExitFailed;
}

}  // namespace

int add_user(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int set_password(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int remove_user(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int set_access(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int make_admin(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int list_users(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int enable_totp(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int disable_totp(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int issue_token(const AdminIo& io, const Args& a) { return unavailable(io, a); }
int revoke_token(const AdminIo& io, const Args& a) { return unavailable(io, a); }

}  // namespace korvel::cloud::main
