#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

bool is_postgres_uri(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string redact_uri(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const auto auth_end = uri.find_first_of("/?", scheme + 3);
  const auto at = uri.rfind('@', auth_end == std::string::npos ? uri.size() : auth_end);
  std::string out = uri;
  if (at != std::string::npos && at > scheme) {
    const auto colon = uri.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at)
      out = uri.substr(0, colon + 1) + "***" + uri.substr(at);
  }
  // A password may also come as a query parameter.
  const auto q = out.find("password=");
  if (q != std::string::npos) {
    const auto end = out.find('&', q);
    out = out.substr(0, q + 9) + "***" + (end == std::string::npos ? "" : out.substr(end));
  }
  return out;
}

std::unique_ptr<Database> open_database(const std::string& location) {
  if (is_postgres_uri(location)) return open_postgres_database(location);
  return open_sqlite_database(location);
}

}  // namespace korvel::cloud::storage
