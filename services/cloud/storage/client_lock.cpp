#include "services/cloud/storage/client_lock.h"

#include "services/cloud/storage/clients.h"

namespace korvel::cloud::storage {

void lock_client(DbSession& s, const std::string& client_key) {
  s.serialize_on("client\x1f" + client_key);
}

Standing lock_and_check(DbSession& s, const Writer& w) {
  lock_client(s, w.client_key);
  if (!w.key_hash.empty()) {
    if (s.query("SELECT 1 FROM machine_keys WHERE key_hash = ? AND client_key = ? AND "
                "machine_id = ?",
                {w.key_hash, w.client_key, w.machine_id})
            .empty()) {
      return Standing::unknown;
    }
  } else if (s.query("SELECT 1 FROM client_credentials WHERE client_key = ? AND "
                     "accept_unenrolled <> 0",
                     {w.client_key})
                 .empty()) {
    return Standing::unknown;
  }
  if (!w.machine_id.empty() &&
      machine_state(s, w.client_key, w.machine_id) != MachineState::admitted) {
    return Standing::unknown;
  }
  if (!s.query("SELECT 1 FROM engagement_closures WHERE client_key = ?", {w.client_key}).empty()) {
    return Standing::closed;
  }
  return Standing::writable;
}

}  // namespace korvel::cloud::storage
