#include "services/cloud/storage/credentials.h"

#include "core/timestamp.h"
#include "services/cloud/storage/audit.h"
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

namespace {

struct ChangeText {
  CredentialChange change;
  const char* action;
  const char* legacy_event;  // as credential_events held it
};

constexpr ChangeText kChangeTexts[] = {
    {CredentialChange::keys_issued, "keys_issued", "keys issued"},
    {CredentialChange::admitted, "admission", "admitted"},
    {CredentialChange::enrolled, "enrolment", "enrolled"},
    {CredentialChange::secret_rotated, "secret_rotation", "enrolment secret rotated"},
    {CredentialChange::unenrolled_accepted, "unenrolled_machines", "unenrolled machines accepted"},
    {CredentialChange::unenrolled_refused, "unenrolled_machines", "unenrolled machines refused"},
    {CredentialChange::revoked, "revocation", "revoked"},
    {CredentialChange::lapsed, "lapse", "lapsed"},
    {CredentialChange::enrolment_admitted, "enrolment_admitted", "enrolment admitted"},
};

const ChangeText& text_of(CredentialChange change) {
  for (const auto& t : kChangeTexts) {
    if (t.change == change) return t;
  }
  return kChangeTexts[0];
}

std::string change_detail(CredentialChange change, const std::string& machine_id) {
  switch (change) {
    case CredentialChange::keys_issued:
      return "publishable key and enrolment secret issued";
    case CredentialChange::admitted:
      return "machine " + machine_id + " admitted";
    case CredentialChange::enrolled:
      return "machine " + machine_id + " enrolled; machine key issued";
    case CredentialChange::secret_rotated:
      return "enrolment secret replaced";
    case CredentialChange::unenrolled_accepted:
      return "machines without a machine key accepted";
    case CredentialChange::unenrolled_refused:
      return "machines without a machine key refused";
    case CredentialChange::revoked:
      return "machine " + machine_id + " revoked; its machine key deleted";
    case CredentialChange::lapsed:
      return "machine " + machine_id + " lapsed";
    case CredentialChange::enrolment_admitted:
      return "waiting enrolment of machine " + machine_id + " admitted";
  }
  return {};
}

AuditRecord change_record(const std::string& at, const std::string& client_key,
                          const std::string& machine_id, CredentialChange change) {
  const bool by_machine = change == CredentialChange::enrolled;
  return {0,
          at,
          by_machine ? "machine " + machine_id : std::string("admin"),
          text_of(change).action,
          client_key,
          change_detail(change, machine_id),
          ""};
}

}  // namespace

void record_credential_change(Database& db, const core::Clock& clock, const std::string& client_key,
                              const std::string& machine_id, CredentialChange change) {
  record_audit(db, change_record(core::utc_timestamp(clock), client_key, machine_id, change));
}

std::int64_t move_credential_events(DbSession& session) {
  const auto rows = session.query(
      "SELECT id, client_key, machine_id, event, at FROM credential_events ORDER BY id");
  for (const auto& row : rows) {
    const std::string client_key = store::value_text(row[1]);
    const std::string machine_id = store::value_text(row[2]);
    const std::string event = store::value_text(row[3]);
    const std::string at = store::value_text(row[4]);
    const ChangeText* known = nullptr;
    for (const auto& t : kChangeTexts) {
      if (event == t.legacy_event) known = &t;
    }
    if (known) {
      record_audit(session, change_record(at, client_key, machine_id, known->change));
    } else {
      // Only this server wrote the table; an event it no longer names keeps its words.
      record_audit(session,
                   {0, at, "admin", "credential_change", client_key,
                    machine_id.empty() ? event : "machine " + machine_id + ": " + event, ""});
    }
  }
  if (!rows.empty()) {
    session.run("DELETE FROM credential_events WHERE id <= ?", {whole_of(rows.back()[0])});
  }
  return static_cast<std::int64_t>(rows.size());
}

}  // namespace korvel::cloud::storage
