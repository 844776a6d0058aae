#include "services/cloud/storage/refresh_links.h"

#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

void add_refresh_request(DbSession& session, const RefreshRequest& r) {
  session.run(
      "INSERT INTO reauth_requests (claim_token, link_token, client_key, machine_id, "
      "created_epoch, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {r.claim_token, r.link_token, r.client_key, r.machine_id, r.created_epoch, r.created_at});
}

void drop_refresh_request(Database& db, const std::string& claim_token) {
  db.write([&](DbSession& s) {
    s.run("DELETE FROM reauth_requests WHERE claim_token = ?", {claim_token});
  });
}

std::optional<RefreshStatus> refresh_status(Database& db, const std::string& claim_token) {
  const auto rows = db.query(
      "SELECT created_epoch, claimed_at FROM reauth_requests WHERE claim_token = ?", {claim_token});
  if (rows.empty()) return std::nullopt;
  return RefreshStatus{number_of(rows[0][0]), !is_null(rows[0][1])};
}

std::optional<RefreshRequest> unclaimed_request(DbSession& session, const std::string& link_token) {
  const auto rows = session.query(
      "SELECT claim_token, client_key, machine_id, created_epoch FROM reauth_requests "
      "WHERE link_token = ? AND claimed_at IS NULL",
      {link_token});
  if (rows.empty()) return std::nullopt;
  RefreshRequest r;
  r.claim_token = store::value_text(rows[0][0]);
  r.link_token = link_token;
  r.client_key = store::value_text(rows[0][1]);
  r.machine_id = store::value_text(rows[0][2]);
  r.created_epoch = number_of(rows[0][3]).value_or(0.0);
  return r;
}

bool claim_request(DbSession& session, const std::string& claim_token,
                   const std::string& claimed_at) {
  // Only one claim wins: the update names the unclaimed state it read.
  return session.run(
             "UPDATE reauth_requests SET claimed_at = ?, link_token = NULL WHERE "
             "claim_token = ? AND claimed_at IS NULL",
             {claimed_at, claim_token}) > 0;
}

std::vector<LatestRefresh> latest_refresh_requests(Database& db,
                                                   const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<LatestRefresh> out;
  for (const auto& r : db.query(
           "SELECT r.client_key, r.machine_id, r.created_epoch, r.claimed_at FROM reauth_requests "
           "r WHERE r.client_key IN " +
               b.in +
               " AND r.created_epoch = (SELECT MAX(q.created_epoch) FROM reauth_requests q WHERE "
               "q.client_key = r.client_key AND q.machine_id = r.machine_id)",
           b.params)) {
    out.push_back(
        {store::value_text(r[0]), store::value_text(r[1]), number_of(r[2]), !is_null(r[3])});
  }
  return out;
}

}  // namespace korvel::cloud::storage
