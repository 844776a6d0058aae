// Copies every row the server keeps from one database into another (an SQLite file into a
// PostgreSQL database when a consultancy moves its back end), ids included. The target must
// hold no clients or dataset rows yet; the whole copy is one transaction.
#pragma once

#include <cstdint>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

struct CopyReport {
  std::int64_t tables = 0;
  std::int64_t rows = 0;
};

// Both schemas must exist. Throws std::runtime_error when the target is not empty.
CopyReport copy_database(Database& source, Database& target);

}  // namespace korvel::cloud::storage
