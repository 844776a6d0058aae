#include "services/cloud/storage/retention.h"

#include <cmath>

#include "core/timestamp.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/batch.h"
#include "services/cloud/storage/client_lock.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/schema.h"

namespace korvel::cloud::storage {

namespace {

constexpr double kDaySeconds = 24 * 3600.0;

// Whole seconds, so stored instants compare as text in both engines.
std::string utc_text(double epoch) {
  return core::format_utc_timestamp(core::utc_from_epoch(std::floor(epoch)));
}

// Every table that holds rows of a client, but the audit trail: it is the record of who did
// what, trimmed by its own age.
const std::vector<std::string>& client_tables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> out;
    for (const auto& t : server_tables()) {
      if (std::string(t.table) == "audit_log") continue;
      for (const char* column : t.columns) {
        if (std::string(column) == "client_key") out.emplace_back(t.table);
      }
    }
    for (const auto& t : rest_tables()) {
      if (find_column(t, "client_key")) out.emplace_back(t.name);
    }
    return out;
  }();
  return tables;
}

Closure closure_from(const store::Row& r) {
  return {store::value_text(r[0]), store::value_text(r[1]), store::value_text(r[2]), whole_of(r[3]),
          store::value_text(r[4])};
}

constexpr const char* kClosureColumns =
    "SELECT client_key, closed_at, delete_after, retention_days, closed_by FROM "
    "engagement_closures";

void audit(DbSession& s, const core::Clock& clock, const Requester& by, const char* action,
           const std::string& client_key, const std::string& detail) {
  record_audit(s,
               {0, core::utc_timestamp(clock), by.actor, action, client_key, detail, by.address});
}

// Deletes the client's rows; `due_by`, when given, only while its closure is due by then.
std::optional<Deletion> delete_rows(Database& db, const core::Clock& clock,
                                    const std::string& client_key, const Requester& by,
                                    const char* action, const std::optional<std::string>& due_by) {
  std::optional<Deletion> out;
  db.write([&](DbSession& s) {
    out.reset();  // a retried transaction starts afresh
    // Two servers purging the same client take turns; the second finds nothing due.
    lock_client(s, client_key);
    if (due_by && s.query("SELECT 1 FROM engagement_closures WHERE client_key = ? AND "
                          "delete_after <= ?",
                          {client_key, *due_by})
                      .empty()) {
      return;
    }
    Deletion d{client_key, {}};
    for (const auto& table : client_tables()) {
      const std::int64_t n = s.run("DELETE FROM " + table + " WHERE client_key = ?", {client_key});
      if (n > 0) d.tables.push_back({table, n});
    }
    audit(s, clock, by, action, client_key, d.summary());
    out = std::move(d);
  });
  return out;
}

}  // namespace

std::int64_t Deletion::total() const {
  std::int64_t n = 0;
  for (const auto& t : tables) n += t.rows;
  return n;
}

std::string Deletion::summary() const {
  if (tables.empty()) return "no rows";
  std::string out;
  for (const auto& t : tables) {
    out += (out.empty() ? "" : ", ") + t.table + " " + std::to_string(t.rows);
  }
  return out;
}

std::optional<Closure> close_engagement(Database& db, const core::Clock& clock,
                                        const std::string& client_key, int retention_days,
                                        const Requester& by) {
  std::optional<Closure> out;
  db.write([&](DbSession& s) {
    out.reset();
    lock_client(s, client_key);
    if (s.query("SELECT 1 FROM clients WHERE client_key = ?", {client_key}).empty()) return;
    const auto earlier =
        s.query(std::string(kClosureColumns) + " WHERE client_key = ?", {client_key});
    const double now = std::floor(clock.now());
    double closed = now;
    if (!earlier.empty()) {
      closed = core::timestamp_seconds(store::value_text(earlier[0][1])).value_or(now);
    }
    Closure c{client_key, utc_text(closed), utc_text(closed + retention_days * kDaySeconds),
              retention_days, by.actor};
    if (earlier.empty()) {
      s.run(
          "INSERT INTO engagement_closures (client_key, closed_at, delete_after, "
          "retention_days, closed_by) VALUES (?, ?, ?, ?, ?)",
          {c.client_key, c.closed_at, c.delete_after, c.retention_days, c.closed_by});
    } else {
      c.closed_by = store::value_text(earlier[0][4]);
      s.run(
          "UPDATE engagement_closures SET delete_after = ?, retention_days = ? WHERE "
          "client_key = ?",
          {c.delete_after, c.retention_days, c.client_key});
    }
    audit(s, clock, by, "engagement_closed", client_key,
          "retention " + std::to_string(retention_days) + " days; deletion from " + c.delete_after);
    out = c;
  });
  return out;
}

bool reopen_engagement(Database& db, const core::Clock& clock, const std::string& client_key,
                       const Requester& by) {
  bool reopened = false;
  db.write([&](DbSession& s) {
    lock_client(s, client_key);
    reopened = s.run("DELETE FROM engagement_closures WHERE client_key = ?", {client_key}) > 0;
    if (reopened) audit(s, clock, by, "engagement_reopened", client_key, "");
  });
  return reopened;
}

std::optional<Closure> find_closure(Database& db, const std::string& client_key) {
  const auto rows = db.query(std::string(kClosureColumns) + " WHERE client_key = ?", {client_key});
  if (rows.empty()) return std::nullopt;
  return closure_from(rows[0]);
}

std::vector<Closure> closures_of(Database& db, const std::vector<std::string>& keys) {
  std::vector<Closure> out;
  if (keys.empty()) return out;
  const KeyBatch batch = key_batch(keys);
  for (const auto& r :
       db.query(std::string(kClosureColumns) + " WHERE client_key IN " + batch.in, batch.params)) {
    out.push_back(closure_from(r));
  }
  return out;
}

bool engagement_closed(Database& db, const std::string& client_key) {
  return !db.query("SELECT 1 FROM engagement_closures WHERE client_key = ?", {client_key}).empty();
}

Deletion delete_client_data(Database& db, const core::Clock& clock, const std::string& client_key,
                            const Requester& by) {
  return *delete_rows(db, clock, client_key, by, "client_deleted", std::nullopt);
}

PurgeReport purge_expired(Database& db, const core::Clock& clock, const Requester& by) {
  PurgeReport report;
  const double now = clock.now();
  const std::string due_by = utc_text(now);
  for (const auto& r : db.query(
           "SELECT client_key FROM engagement_closures WHERE delete_after <= ? ORDER BY client_key",
           {due_by})) {
    // One transaction per client: a large engagement does not hold back the others.
    if (auto d = delete_rows(db, clock, store::value_text(r[0]), by, "purge", due_by)) {
      report.clients.push_back(std::move(*d));
    }
  }
  report.audit_records_dropped =
      drop_audit_before(db, utc_text(now - kAuditRetentionDays * kDaySeconds));
  if (report.audit_records_dropped > 0) {
    record_audit(db, {0, core::utc_timestamp(clock), by.actor, "audit_trimmed", "",
                      std::to_string(report.audit_records_dropped) + " record(s) older than " +
                          std::to_string(kAuditRetentionDays) + " days",
                      by.address});
  }
  return report;
}

}  // namespace korvel::cloud::storage
