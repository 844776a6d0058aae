#include "services/cloud/storage/update_notices.h"

#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

bool add_update_notice(DbSession& session, const std::string& client_key, const std::string& latest,
                       const std::string& current, const std::string& notified_at) {
  return session.run(
             "INSERT INTO update_notices (client_key, latest_version, current_version, "
             "notified_at) VALUES (?, ?, ?, ?) ON CONFLICT (client_key, latest_version) "
             "DO NOTHING",
             {client_key, latest, current, notified_at}) > 0;
}

void drop_update_notice(DbSession& session, const std::string& client_key,
                        const std::string& latest) {
  session.run("DELETE FROM update_notices WHERE client_key = ? AND latest_version = ?",
              {client_key, latest});
}

std::vector<UpdateNoticeRow> latest_update_notices(Database& db,
                                                   const std::vector<std::string>& keys,
                                                   std::size_t limit) {
  const KeyBatch b = key_batch(keys);
  std::vector<UpdateNoticeRow> out;
  for (const auto& r : db.query(
           "SELECT client_key, latest_version, current_version, notified_at FROM (SELECT "
           "client_key, latest_version, current_version, notified_at, ROW_NUMBER() OVER "
           "(PARTITION BY client_key ORDER BY notified_at DESC) AS rn FROM update_notices WHERE "
           "client_key IN " +
               b.in + ") t WHERE rn <= ? ORDER BY client_key, notified_at DESC",
           b.with({static_cast<std::int64_t>(limit)}))) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), store::value_text(r[2]),
                   store::value_text(r[3])});
  }
  return out;
}

}  // namespace korvel::cloud::storage
