// The admin commands for ending an engagement: close it with a retention period (or open it
// again), run the purge of closed engagements now, and delete a client's data at once after the
// client key was typed twice. Called from the admin dispatcher on the main thread.
#pragma once

#include "services/cloud/main/accounts_admin.h"
#include "services/cloud/main/args.h"

namespace korvel::cloud::main {

int close_engagement(const AdminIo& io, const Args& a);   // close KEY [--retention-days N]
int reopen_engagement(const AdminIo& io, const Args& a);  // reopen KEY
int purge_now(const AdminIo& io, const Args& a);          // purge
int delete_client(const AdminIo& io, const Args& a);      // delete-client KEY (confirmed twice)

}  // namespace korvel::cloud::main
