// The audit trail (table audit_log): append-only records of who did what to which client
// and when: sign-ins, portal views, API token use, admin commands, enrolments, revocations,
// replacing pushes, refresh-link claims and purges. Rows are only ever added, and removed
// only by the retention rule (drop_audit_before). Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

struct AuditRecord {
  std::int64_t id = 0;  // set when read
  std::string at;       // UTC timestamp
  std::string actor;    // a user's e-mail, "admin" (the command line), "machine M", ...
  std::string action;   // e.g. "sign_in", "sign_in_failed", "view", "admin"
  std::string client_key;
  std::string detail;
  std::string address;
};

void record_audit(Database& db, const AuditRecord& record);
void record_audit(DbSession& session, const AuditRecord& record);

struct AuditFilter {
  std::optional<std::string> actor;
  std::optional<std::string> action;
  std::optional<std::string> client_key;
  std::optional<std::string> since;  // records at or after this UTC timestamp
  std::size_t limit = 200;
};
// Newest first.
std::vector<AuditRecord> list_audit(Database& db, const AuditFilter& filter);
// Records older than `before` (UTC timestamp), for the retention rule.
std::int64_t drop_audit_before(Database& db, const std::string& before);

}  // namespace korvel::cloud::storage
