// One lock per client, taken first by every write of a client's rows (pushes, hosted-table
// writes, enrolments, closing, revoking, deleting), and the re-check a machine's write makes
// under it, so a deletion or revocation that commits first is never undone by a request that
// passed its caller check earlier. Any thread; inside a write transaction.
#pragma once

#include <string>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// Who a write acts for, as the caller check found it.
struct Writer {
  std::string client_key;
  std::string machine_id;  // empty: an unenrolled caller that names no machine
  std::string key_hash;    // empty: an unenrolled caller
};

enum class Standing { writable, unknown, closed };

// Until the transaction ends, every other write of the client waits here (in any process).
void lock_client(DbSession& session, const std::string& client_key);

// Takes the client's lock, then: is the machine still admitted with the key it showed (or, for
// an unenrolled caller, does the client still accept it), and is the engagement open?
Standing lock_and_check(DbSession& session, const Writer& writer);

// Thrown inside a write transaction to roll it back when the writer lost its standing.
struct LostStanding {
  Standing standing;
};

}  // namespace korvel::cloud::storage
