// Builds without the PostgreSQL client library (the Windows cross build) keep the SQLite file.
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

std::unique_ptr<Database> open_postgres_database(const std::string& uri) {
  throw store::DbError("this build of korvel-cloud has no PostgreSQL support (" + redact_uri(uri) +
                       "); use an SQLite file path");
}

}  // namespace korvel::cloud::storage
