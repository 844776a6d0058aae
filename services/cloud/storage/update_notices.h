// Update notices (table update_notices): one per client and version, so a client's later
// notices for the same version send no further mail. Any thread may call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// False when the client already has a notice for `latest`.
bool add_update_notice(DbSession& session, const std::string& client_key, const std::string& latest,
                       const std::string& current, const std::string& notified_at);
void drop_update_notice(DbSession& session, const std::string& client_key,
                        const std::string& latest);

struct UpdateNoticeRow {
  std::string client_key;
  std::string latest_version;
  std::string current_version;
  std::string notified_at;
};
// Each client's `limit` latest notices, newest first.
std::vector<UpdateNoticeRow> latest_update_notices(Database& db,
                                                   const std::vector<std::string>& keys,
                                                   std::size_t limit);

}  // namespace korvel::cloud::storage
