// Engagements that ended (table engagement_closures): closing one refuses its machines' writes
// from then on and dates the deletion of everything the server holds for it; the purge deletes
// each client whose date has come, and a client's data can also be deleted at once. Each
// deletion leaves one audit record with its row counts per table, never content. The audit
// trail keeps its own records for kAuditRetentionDays. Any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

inline constexpr int kDefaultRetentionDays = 90;
inline constexpr int kMaxRetentionDays = 3650;
// Audit records outlive the data they speak of, so who saw an engagement can still be shown
// after its deletion, but not for ever.
inline constexpr int kAuditRetentionDays = 365;

struct Closure {
  std::string client_key;
  std::string closed_at;     // UTC timestamp
  std::string delete_after;  // UTC timestamp; the purge deletes the client from this instant
  std::int64_t retention_days = 0;
  std::string closed_by;
};

// Who asked, for the audit record: "admin" (the command line) or a portal user's e-mail.
struct Requester {
  std::string actor;
  std::string address;
};

// Closes the registered client's engagement: deletion `retention_days` after it was first
// closed (closing again only changes the period). nullopt when no such client is registered.
std::optional<Closure> close_engagement(Database& db, const core::Clock& clock,
                                        const std::string& client_key, int retention_days,
                                        const Requester& by);
// Opens a closed engagement again; false when it was not closed.
bool reopen_engagement(Database& db, const core::Clock& clock, const std::string& client_key,
                       const Requester& by);

std::optional<Closure> find_closure(Database& db, const std::string& client_key);
std::vector<Closure> closures_of(Database& db, const std::vector<std::string>& keys);
bool engagement_closed(Database& db, const std::string& client_key);

struct TableCount {
  std::string table;
  std::int64_t rows = 0;
};
struct Deletion {
  std::string client_key;
  std::vector<TableCount> tables;  // only tables that held rows of the client
  std::int64_t total() const;
  // "pushed_rows 12, pushes 3, ..." (or "no rows"): what the audit record keeps.
  std::string summary() const;
};

// Deletes every row of the client in every table but the audit trail, in one transaction
// with its audit record (action "client_deleted").
Deletion delete_client_data(Database& db, const core::Clock& clock, const std::string& client_key,
                            const Requester& by);

struct PurgeReport {
  std::vector<Deletion> clients;  // action "purge" in the audit trail
  std::int64_t audit_records_dropped = 0;
};
// Deletes each closed client whose deletion date is at or before now, and audit records older
// than kAuditRetentionDays.
PurgeReport purge_expired(Database& db, const core::Clock& clock, const Requester& by);

}  // namespace korvel::cloud::storage
