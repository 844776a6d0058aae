// Every table and index the server keeps, in one place: the registry, the pushed datasets,
// refusals, refresh links, update notices, the mail quota, settings and the hosted tables.
#pragma once

#include <vector>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// Creates every table and index and adds columns that older databases lack (idempotent; safe
// while another process does the same).
void create_cloud_schema(Database& db);

// The columns of the server's own tables in the order they were created (with the columns
// added since), for the copy command; the hosted tables come from hosted_tables.h.
struct TableColumns {
  const char* table;
  std::vector<const char*> columns;
  bool has_id = false;  // a server-generated `id` among the columns
};
const std::vector<TableColumns>& server_tables();

}  // namespace korvel::cloud::storage
