#include "services/cloud/storage/credentials.h"

#include "core/timestamp.h"
#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

namespace {

bool flag_of(const store::Value& value) {
  const auto* n = std::get_if<std::int64_t>(&value);
  return n && *n != 0;
}

}  // namespace

bool has_credentials(Database& db, const std::string& client_key) {
  return !db.query("SELECT 1 FROM client_credentials WHERE client_key = ?", {client_key}).empty();
}

void set_client_credentials(Database& db, const core::Clock& clock, const std::string& client_key,
                            const std::string& publishable_hash, const std::string& secret_hash) {
  const std::string now = core::utc_timestamp(clock);
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO client_credentials (client_key, publishable_hash, enrolment_hash, "
        "accept_unenrolled, updated_at) VALUES (?, ?, ?, 0, ?) ON CONFLICT (client_key) DO "
        "UPDATE SET publishable_hash = excluded.publishable_hash, enrolment_hash = "
        "excluded.enrolment_hash, updated_at = excluded.updated_at",
        {client_key, publishable_hash, secret_hash, now});
  });
}

bool set_enrolment_secret(Database& db, const core::Clock& clock, const std::string& client_key,
                          const std::string& secret_hash) {
  bool found = false;
  db.write([&](DbSession& s) {
    found = s.run(
                "UPDATE client_credentials SET enrolment_hash = ?, updated_at = ? WHERE "
                "client_key = ?",
                {secret_hash, core::utc_timestamp(clock), client_key}) > 0;
  });
  return found;
}

std::optional<std::string> client_of_publishable_key(Database& db,
                                                     const std::string& publishable_hash) {
  const auto rows = db.query("SELECT client_key FROM client_credentials WHERE publishable_hash = ?",
                             {publishable_hash});
  if (rows.empty()) return std::nullopt;
  return store::value_text(rows[0][0]);
}

std::optional<std::string> enrolment_secret_hash(DbSession& session,
                                                 const std::string& client_key) {
  const auto rows = session.query(
      "SELECT enrolment_hash FROM client_credentials WHERE client_key = ?", {client_key});
  if (rows.empty() || is_null(rows[0][0])) return std::nullopt;
  return store::value_text(rows[0][0]);
}

bool accepts_unenrolled(Database& db, const std::string& client_key) {
  const auto rows = db.query(
      "SELECT accept_unenrolled FROM client_credentials WHERE client_key = ?", {client_key});
  return !rows.empty() && flag_of(rows[0][0]);
}

std::vector<std::string> clients_accepting_unenrolled(Database& db,
                                                      const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<std::string> out;
  for (const auto& row : db.query("SELECT client_key FROM client_credentials WHERE "
                                  "accept_unenrolled <> 0 AND client_key IN " +
                                      b.in,
                                  b.params)) {
    out.push_back(store::value_text(row[0]));
  }
  return out;
}

bool set_accepts_unenrolled(Database& db, const std::string& client_key, bool accept) {
  bool found = false;
  db.write([&](DbSession& s) {
    found = s.run("UPDATE client_credentials SET accept_unenrolled = ? WHERE client_key = ?",
                  {std::int64_t{accept ? 1 : 0}, client_key}) > 0;
  });
  return found;
}

std::optional<MachineKeyOwner> machine_of_key(Database& db, const std::string& key_hash) {
  const auto rows =
      db.query("SELECT client_key, machine_id FROM machine_keys WHERE key_hash = ?", {key_hash});
  if (rows.empty()) return std::nullopt;
  return MachineKeyOwner{store::value_text(rows[0][0]), store::value_text(rows[0][1])};
}

void store_machine_key(DbSession& session, const core::Clock& clock, const std::string& client_key,
                       const std::string& machine_id, const std::string& key_hash) {
  delete_machine_key(session, client_key, machine_id);
  session.run(
      "INSERT INTO machine_keys (key_hash, client_key, machine_id, created_at) VALUES (?, ?, ?, "
      "?)",
      {key_hash, client_key, machine_id, core::utc_timestamp(clock)});
}

void delete_machine_key(DbSession& session, const std::string& client_key,
                        const std::string& machine_id) {
  session.run("DELETE FROM machine_keys WHERE client_key = ? AND machine_id = ?",
              {client_key, machine_id});
}

void record_audit_event(Database& db, const core::Clock& clock, const std::string& client_key,
                        const std::string& machine_id, const std::string& event) {
  db.write([&](DbSession& s) {
    s.run("INSERT INTO credential_events (client_key, machine_id, event, at) VALUES (?, ?, ?, ?)",
          {client_key, machine_id, event, core::utc_timestamp(clock)});
  });
}

}  // namespace korvel::cloud::storage
