// Who may call for a client (tables client_credentials and machine_keys): the client's
// publishable key and enrolment secret, and one key per enrolled machine. Only hashes are kept
// (the caller hashes; this unit never sees a secret in the clear). Any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// True when the client already has a publishable key.
bool has_credentials(Database& db, const std::string& client_key);
// Sets the client's publishable key hash and enrolment secret hash (replacing both).
void set_client_credentials(Database& db, const core::Clock& clock, const std::string& client_key,
                            const std::string& publishable_hash, const std::string& secret_hash);
// Replaces the enrolment secret hash; false when the client has no credentials.
bool set_enrolment_secret(Database& db, const core::Clock& clock, const std::string& client_key,
                          const std::string& secret_hash);
// The client whose publishable key hashes to `publishable_hash`.
std::optional<std::string> client_of_publishable_key(Database& db,
                                                     const std::string& publishable_hash);
// The client's enrolment secret hash, if any.
std::optional<std::string> enrolment_secret_hash(DbSession& session, const std::string& client_key);

// Whether the client takes pushes and reads from machines that hold no key.
bool accepts_unenrolled(Database& db, const std::string& client_key);
// The clients of `keys` that accept unenrolled machines.
std::vector<std::string> clients_accepting_unenrolled(Database& db,
                                                      const std::vector<std::string>& keys);
// False when the client has no credentials.
bool set_accepts_unenrolled(Database& db, const std::string& client_key, bool accept);

struct MachineKeyOwner {
  std::string client_key;
  std::string machine_id;
};
// The machine a key hash was issued to.
std::optional<MachineKeyOwner> machine_of_key(Database& db, const std::string& key_hash);
// Binds a new key hash to the machine, replacing the one it had.
void store_machine_key(DbSession& session, const core::Clock& clock, const std::string& client_key,
                       const std::string& machine_id, const std::string& key_hash);
// Forgets the machine's key (a revoked machine must enrol again once re-admitted).
void delete_machine_key(DbSession& session, const std::string& client_key,
                        const std::string& machine_id);

// Who changed who may call, and how.
enum class CredentialChange {
  keys_issued,
  admitted,
  enrolled,
  secret_rotated,
  unenrolled_accepted,
  unenrolled_refused,
  revoked,
  lapsed,
  enrolment_admitted,
};
// Recorded in the audit trail (audit_log): the machine itself is the actor of its enrolment,
// "admin" (the command line) of every other change.
void record_credential_change(Database& db, const core::Clock& clock, const std::string& client_key,
                              const std::string& machine_id, CredentialChange change);
// Databases written before the audit trail took these changes hold them in credential_events:
// they move into audit_log (same time, client and machine), in the caller's transaction, and
// the old table is left empty. Returns how many moved.
std::int64_t move_credential_events(DbSession& session);

}  // namespace korvel::cloud::storage
