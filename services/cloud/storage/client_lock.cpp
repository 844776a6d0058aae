#include "services/cloud/storage/client_lock.h"

#include <vector>

#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

namespace {

constexpr const char* kKeyStanding =
    "SELECT k.client_key, k.machine_id, m.revoked, m.lapsed, EXISTS (SELECT 1 FROM "
    "engagement_closures c WHERE c.client_key = k.client_key) FROM machine_keys k LEFT JOIN "
    "machines m ON m.client_key = k.client_key AND m.machine_id = k.machine_id WHERE "
    "k.key_hash = ?";

constexpr const char* kUnenrolledStanding =
    "SELECT cc.accept_unenrolled, m.revoked, m.lapsed, EXISTS (SELECT 1 FROM "
    "engagement_closures c WHERE c.client_key = cc.client_key) FROM client_credentials cc LEFT "
    "JOIN machines m ON m.client_key = cc.client_key AND m.machine_id = ? WHERE "
    "cc.client_key = ?";

// The same reads outside a transaction and under the client's lock.
template <class Source>
std::optional<KeyStanding> read_key_standing(Source& source, const std::string& key_hash,
                                             const std::optional<std::string>& publishable) {
  std::string sql = kKeyStanding;
  std::vector<store::Value> params = {key_hash};
  if (publishable) {
    sql +=
        " AND EXISTS (SELECT 1 FROM client_credentials cc WHERE cc.client_key = k.client_key "
        "AND cc.publishable_hash = ?)";
    params.push_back(*publishable);
  }
  const auto rows = source.query(sql, params);
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  return KeyStanding{store::value_text(r[0]), store::value_text(r[1]), state_of_cells(r[2], r[3]),
                     whole_of(r[4]) != 0};
}

template <class Source>
UnenrolledStanding read_unenrolled_standing(Source& source, const std::string& client_key,
                                            const std::string& machine_id) {
  const auto rows = source.query(kUnenrolledStanding, {machine_id, client_key});
  if (rows.empty()) return {};
  const auto& r = rows[0];
  return {whole_of(r[0]) != 0,
          machine_id.empty() ? MachineState::unknown : state_of_cells(r[1], r[2]),
          whole_of(r[3]) != 0};
}

}  // namespace

std::optional<KeyStanding> key_standing(Database& db, const std::string& key_hash,
                                        const std::optional<std::string>& publishable_hash) {
  return read_key_standing(db, key_hash, publishable_hash);
}

UnenrolledStanding unenrolled_standing(Database& db, const std::string& client_key,
                                       const std::string& machine_id) {
  return read_unenrolled_standing(db, client_key, machine_id);
}

void lock_client(DbSession& s, const std::string& client_key) {
  s.serialize_on("client\x1f" + client_key);
}

Standing lock_and_check(DbSession& s, const Writer& w) {
  lock_client(s, w.client_key);
  if (!w.key_hash.empty()) {
    const auto held = read_key_standing(s, w.key_hash, std::nullopt);
    if (!held || held->client_key != w.client_key || held->machine_id != w.machine_id ||
        held->state != MachineState::admitted) {
      return Standing::unknown;
    }
    return held->closed ? Standing::closed : Standing::writable;
  }
  const auto open = read_unenrolled_standing(s, w.client_key, w.machine_id);
  if (!open.accepted || (!w.machine_id.empty() && open.state != MachineState::admitted)) {
    return Standing::unknown;
  }
  return open.closed ? Standing::closed : Standing::writable;
}

}  // namespace korvel::cloud::storage
