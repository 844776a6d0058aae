#include "services/cloud/storage/audit.h"

#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

namespace {

store::Value text_or_null(const std::string& text) {
  return text.empty() ? store::Value{} : store::Value{text};
}

}  // namespace

void record_audit(DbSession& s, const AuditRecord& r) {
  s.run_later(
      "INSERT INTO audit_log (at, actor, action, client_key, detail, address) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {r.at, r.actor, r.action, text_or_null(r.client_key), text_or_null(r.detail),
       text_or_null(r.address)});
}

void record_audit(Database& db, const AuditRecord& record) {
  db.write([&](DbSession& s) { record_audit(s, record); });
}

std::vector<AuditRecord> list_audit(Database& db, const AuditFilter& f) {
  std::string sql =
      "SELECT id, at, actor, action, client_key, detail, address FROM audit_log WHERE 1 = 1";
  std::vector<store::Value> params;
  const auto where = [&](const char* clause, const std::optional<std::string>& value) {
    if (!value) return;
    sql += clause;
    params.push_back(*value);
  };
  where(" AND actor = ?", f.actor);
  where(" AND action = ?", f.action);
  where(" AND client_key = ?", f.client_key);
  where(" AND at >= ?", f.since);
  sql += " ORDER BY id DESC LIMIT ?";
  params.push_back(static_cast<std::int64_t>(f.limit));
  std::vector<AuditRecord> out;
  for (const auto& r : db.query(sql, params)) {
    out.push_back({whole_of(r[0]), store::value_text(r[1]), store::value_text(r[2]),
                   store::value_text(r[3]), store::value_text(r[4]), store::value_text(r[5]),
                   store::value_text(r[6])});
  }
  return out;
}

std::int64_t drop_audit_before(Database& db, const std::string& before) {
  std::int64_t n = 0;
  db.write([&](DbSession& s) { n = s.run("DELETE FROM audit_log WHERE at < ?", {before}); });
  return n;
}

}  // namespace korvel::cloud::storage
