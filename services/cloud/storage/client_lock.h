// Who stands behind a machine's request, and one lock per client. The caller check reads a
// machine key's standing in one statement; every write of a client's rows (pushes, hosted-table
// writes, enrolments, closing, revoking, deleting) takes the client's lock first, and a
// machine's write then reads the same standing again under it, so a deletion or revocation
// that commits first is never undone by a request that passed its caller check earlier.
// Any thread; the re-check inside a write transaction.
#pragma once

#include <optional>
#include <string>

#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// What a machine key stands for: the client and machine it was issued to, the machine's state
// and whether the client's engagement is closed.
struct KeyStanding {
  std::string client_key;
  std::string machine_id;
  MachineState state = MachineState::unknown;
  bool closed = false;
};
// nullopt for a key hash issued to no machine, and, when `publishable_hash` is given, for a
// key of a client whose publishable key that is not.
std::optional<KeyStanding> key_standing(
    Database& db, const std::string& key_hash,
    const std::optional<std::string>& publishable_hash = std::nullopt);

// What a caller without a machine key stands on: whether its client takes such callers, the
// state of the machine it names (unknown for none) and whether the engagement is closed.
struct UnenrolledStanding {
  bool accepted = false;
  MachineState state = MachineState::unknown;
  bool closed = false;
};
UnenrolledStanding unenrolled_standing(Database& db, const std::string& client_key,
                                       const std::string& machine_id);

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
