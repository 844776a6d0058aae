#include "services/cloud/storage/refused_pushes.h"

#include "core/timestamp.h"
#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

namespace {

bool exists(DbSession& s, const std::string& sql, const std::vector<store::Value>& params) {
  return !s.query(sql, params).empty();
}

// A machine past the kept number of strangers, whose refusal is not counted.
bool one_stranger_too_many(DbSession& s, const std::string& client_key,
                           const std::string& machine_id) {
  const bool known =
      exists(s, "SELECT 1 FROM machines WHERE client_key = ? AND machine_id = ?",
             {client_key, machine_id}) ||
      exists(s, "SELECT 1 FROM refused_pushes WHERE client_key = ? AND machine_id = ?",
             {client_key, machine_id});
  return !known &&
         whole_of(s.query("SELECT COUNT(*) FROM refused_pushes WHERE client_key = ?", {client_key})
                      .at(0)
                      .at(0)) >= kRefusedMachinesKept;
}

}  // namespace

void record_refused_push(Database& db, const core::Clock& clock, const std::string& client_key,
                         const std::string& machine_id) {
  const std::string now = core::utc_timestamp(clock);
  db.write([&](DbSession& s) {
    if (!exists(s, "SELECT 1 FROM clients WHERE client_key = ?", {client_key})) return;
    if (one_stranger_too_many(s, client_key, machine_id)) return;
    s.run(
        "INSERT INTO refused_pushes (client_key, machine_id, refused_count, last_refused_at) "
        "VALUES (?, ?, 1, ?) ON CONFLICT (client_key, machine_id) DO UPDATE SET refused_count = "
        "refused_pushes.refused_count + 1, last_refused_at = excluded.last_refused_at",
        {client_key, machine_id, now});
  });
}

std::vector<RefusedPushes> refused_pushes(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<RefusedPushes> out;
  for (const auto& r :
       db.query("SELECT client_key, machine_id, refused_count, last_refused_at FROM refused_pushes "
                "WHERE client_key IN " +
                    b.in,
                b.params)) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), whole_of(r[2]),
                   store::value_text(r[3])});
  }
  return out;
}

}  // namespace korvel::cloud::storage
