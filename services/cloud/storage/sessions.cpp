#include "services/cloud/storage/sessions.h"

#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

void add_session(Database& db, const std::string& digest, const SessionRecord& r) {
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO portal_sessions (id_digest, user_id, created_epoch, last_seen_epoch, "
        "second_factor_pending) VALUES (?, ?, ?, ?, ?)",
        {digest, r.user_id, r.created_epoch, r.last_seen_epoch,
         std::int64_t{r.second_factor_pending ? 1 : 0}});
  });
}

std::optional<SessionRecord> find_session(Database& db, const std::string& digest) {
  const auto rows = db.query(
      "SELECT user_id, created_epoch, last_seen_epoch, second_factor_pending FROM "
      "portal_sessions WHERE id_digest = ?",
      {digest});
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  return SessionRecord{whole_of(r[0]), number_of(r[1]).value_or(0.0), number_of(r[2]).value_or(0.0),
                       whole_of(r[3]) != 0};
}

void touch_session(Database& db, const std::string& digest, double seen_epoch) {
  db.write([&](DbSession& s) {
    s.run(
        "UPDATE portal_sessions SET last_seen_epoch = ? WHERE id_digest = ? AND "
        "last_seen_epoch < ?",
        {seen_epoch, digest, seen_epoch});
  });
}

bool complete_second_factor(Database& db, const std::string& digest, double seen_epoch) {
  bool done = false;
  db.write([&](DbSession& s) {
    done = s.run(
               "UPDATE portal_sessions SET second_factor_pending = 0, last_seen_epoch = ? "
               "WHERE id_digest = ? AND second_factor_pending = 1",
               {seen_epoch, digest}) > 0;
  });
  return done;
}

void end_session(Database& db, const std::string& digest) {
  db.write(
      [&](DbSession& s) { s.run("DELETE FROM portal_sessions WHERE id_digest = ?", {digest}); });
}

std::int64_t drop_stale_sessions(Database& db, double idle_before, double begun_before) {
  std::int64_t n = 0;
  db.write([&](DbSession& s) {
    n = s.run("DELETE FROM portal_sessions WHERE last_seen_epoch < ? OR created_epoch < ?",
              {idle_before, begun_before});
  });
  return n;
}

}  // namespace korvel::cloud::storage
