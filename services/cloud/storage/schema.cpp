#include "services/cloud/storage/schema.h"

#include <string>

#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/dialect.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/pushed_rows.h"

namespace korvel::cloud::storage {

namespace {

// The server's own tables. Integers are 64-bit, booleans 0/1, generated ids count up from 1.
std::vector<std::string> server_table_sql(Dialect d) {
  const std::string integer = integer_type(d);
  const std::string real = real_type(d);
  const std::string id = identity_column(d);
  return {
      "CREATE TABLE IF NOT EXISTS cloud_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS clients (client_key TEXT PRIMARY KEY, display_name TEXT, "
      "email TEXT, created_at TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS machines (client_key TEXT NOT NULL, machine_id TEXT NOT NULL, "
      "revoked " +
          integer +
          " NOT NULL DEFAULT 0, added_at TEXT NOT NULL, revoked_at TEXT, "
          "PRIMARY KEY (client_key, machine_id))",
      // One row per stored dataset row. merge_key is set for the kinds merged by key
      // ("clients": one per client, "recommendations": the title) and NULL for replaced kinds.
      "CREATE TABLE IF NOT EXISTS pushed_rows (" + id +
          ", client_key TEXT NOT NULL, kind TEXT NOT NULL, merge_key TEXT, machine_id TEXT NOT "
          "NULL, row_json TEXT NOT NULL, received_at TEXT NOT NULL)",
      // Merged rows are one per client and machine (and title): several PCs keep their own.
      "DROP INDEX IF EXISTS pushed_rows_merge",
      "CREATE UNIQUE INDEX IF NOT EXISTS pushed_rows_machine_merge ON pushed_rows (client_key, "
      "machine_id, kind, merge_key) WHERE merge_key IS NOT NULL",
      // Reads by client and kind use pushed_rows_rank, which begins with both: a second index
      // on them only made every stored row cost one more index entry.
      "DROP INDEX IF EXISTS pushed_rows_kind",
      "CREATE INDEX IF NOT EXISTS pushed_rows_machine ON pushed_rows (client_key, machine_id, "
      "kind)",
      "CREATE TABLE IF NOT EXISTS pushes (" + id +
          ", client_key TEXT NOT NULL, machine_id TEXT NOT NULL, kind TEXT NOT NULL, "
          "row_count " +
          integer + " NOT NULL, delete_first " + integer + " NOT NULL, received_at TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS pushes_kind ON pushes (client_key, kind)",
      "CREATE TABLE IF NOT EXISTS update_notices (client_key TEXT NOT NULL, "
      "latest_version TEXT NOT NULL, current_version TEXT, notified_at TEXT NOT NULL, "
      "PRIMARY KEY (client_key, latest_version))",
      // claim_token is what the machine polls with; link_token is only in the e-mailed link,
      // so the machine cannot claim its own refresh. link_token is cleared once used.
      "CREATE TABLE IF NOT EXISTS reauth_requests (claim_token TEXT PRIMARY KEY, "
      "link_token TEXT UNIQUE, client_key TEXT NOT NULL, machine_id TEXT NOT NULL, "
      "created_epoch " +
          real + " NOT NULL, created_at TEXT NOT NULL, claimed_at TEXT)",
      // One row per e-mail written for a client, for the hourly limit.
      "CREATE TABLE IF NOT EXISTS mail_sent (client_key TEXT NOT NULL, sent_epoch " + real +
          " NOT NULL)",
      "CREATE INDEX IF NOT EXISTS mail_sent_client ON mail_sent (client_key, sent_epoch)",
      // An enrolment under a machine id that holds a key waits here for the consultant.
      "CREATE TABLE IF NOT EXISTS pending_enrolments (client_key TEXT NOT NULL, machine_id TEXT "
      "NOT NULL, requested_at TEXT NOT NULL, admitted_at TEXT, PRIMARY KEY (client_key, "
      "machine_id))",
      // Enrolments of the last hour per client, for their rate.
      "CREATE TABLE IF NOT EXISTS enrolment_attempts (client_key TEXT NOT NULL, attempted_epoch " +
          real + " NOT NULL, new_machine " + integer + " NOT NULL)",
      "CREATE INDEX IF NOT EXISTS enrolment_attempts_client ON enrolment_attempts (client_key, "
      "attempted_epoch)",
      "CREATE TABLE IF NOT EXISTS refused_pushes (client_key TEXT NOT NULL, "
      "machine_id TEXT NOT NULL, refused_count " +
          integer +
          " NOT NULL, last_refused_at TEXT NOT NULL, PRIMARY KEY (client_key, machine_id))",
  };
}

// Who may call: per-client keys and enrolled machines' keys (hashes only).
std::vector<std::string> credential_table_sql(Dialect d) {
  const std::string integer = integer_type(d);
  const std::string id = identity_column(d);
  return {
      "CREATE TABLE IF NOT EXISTS client_credentials (client_key TEXT PRIMARY KEY, "
      "publishable_hash TEXT NOT NULL UNIQUE, enrolment_hash TEXT, accept_unenrolled " +
          integer + " NOT NULL DEFAULT 0, updated_at TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS machine_keys (key_hash TEXT PRIMARY KEY, client_key TEXT NOT "
      "NULL, machine_id TEXT NOT NULL, created_at TEXT NOT NULL, UNIQUE (client_key, "
      "machine_id))",
      // Emptied into audit_log on open; kept so older databases and copies of them still read.
      "CREATE TABLE IF NOT EXISTS credential_events (" + id +
          ", client_key TEXT NOT NULL, machine_id TEXT NOT NULL, event TEXT NOT NULL, at TEXT "
          "NOT NULL)",
  };
}

// The portal's people, their grants, sessions and API tokens, and the audit trail. Secrets are
// kept as digests (sessions, tokens) or Argon2id hashes (passwords), never as sent.
std::vector<std::string> account_table_sql(Dialect d) {
  const std::string integer = integer_type(d);
  const std::string real = real_type(d);
  const std::string id = identity_column(d);
  return {
      "CREATE TABLE IF NOT EXISTS portal_users (" + id +
          ", email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, administrator " + integer +
          " NOT NULL DEFAULT 0, totp_secret TEXT, totp_last_step " + integer +
          ", created_at TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS portal_user_clients (user_id " + integer +
          " NOT NULL, client_key TEXT NOT NULL, PRIMARY KEY (user_id, client_key))",
      "CREATE TABLE IF NOT EXISTS portal_sessions (id_digest TEXT PRIMARY KEY, user_id " + integer +
          " NOT NULL, created_epoch " + real + " NOT NULL, last_seen_epoch " + real +
          " NOT NULL, second_factor_pending " + integer + " NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS portal_api_tokens (token_digest TEXT PRIMARY KEY, user_id " +
          integer + " NOT NULL, label TEXT NOT NULL, created_at TEXT NOT NULL, last_used_at TEXT)",
      "CREATE TABLE IF NOT EXISTS audit_log (" + id +
          ", at TEXT NOT NULL, actor TEXT NOT NULL, action TEXT NOT NULL, client_key TEXT, "
          "detail TEXT, address TEXT)",
      "CREATE INDEX IF NOT EXISTS audit_log_at ON audit_log (at)",
  };
}

// Engagements that ended: their machines' writes are refused, and every row of the client is
// deleted from delete_after on.
std::vector<std::string> retention_table_sql(Dialect d) {
  return {
      "CREATE TABLE IF NOT EXISTS engagement_closures (client_key TEXT PRIMARY KEY, closed_at "
      "TEXT NOT NULL, delete_after TEXT NOT NULL, retention_days " +
          std::string(integer_type(d)) + " NOT NULL, closed_by TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS engagement_closures_due ON engagement_closures (delete_after)",
  };
}

std::string column_list(const std::vector<std::string_view>& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + std::string(columns[i]);
  return out;
}

// A hosted table from its definition (identifiers come from the definitions only).
std::string hosted_table_sql(const RestTable& table, Dialect d) {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS " + std::string(table.name) + " (" + identity_column(d);
  for (const auto& column : table.columns) {
    sql += ", " + std::string(column.name);
    switch (column.type) {
      case ColumnType::text:
      case ColumnType::json:
        sql += " TEXT";
        break;
      case ColumnType::boolean:
      case ColumnType::integer:
        sql += ' ';
        sql += integer_type(d);
        break;
      case ColumnType::scalar:
        if (loose_values_are_json(d)) sql += " TEXT";  // the value's JSON text
        break;                                         // SQLite: no affinity, kept as sent
    }
    if (column.not_null) sql += " NOT NULL";
  }
  if (table.per_machine) sql += ", " + std::string(kMachineColumn) + " TEXT NOT NULL DEFAULT ''";
  if (!table.unique_key.empty()) sql += ", UNIQUE (" + column_list(stored_unique_key(table)) + ")";
  return sql + ")";
}

// Hosted tables written before rows carried their machine gain the column and a unique key per
// machine, keeping every row (and its id); rows get the machine their client's pushes name.
void give_rows_their_machine(DbSession& s, const RestTable& table) {
  const std::string name(table.name);
  if (!table.per_machine || has_column(s, name, std::string(kMachineColumn))) return;
  if (s.dialect() == Dialect::postgres) {
    s.run("ALTER TABLE " + name + " ADD COLUMN machine_id TEXT NOT NULL DEFAULT ''");
    for (const auto& row : s.query(
             "SELECT conname FROM pg_constraint WHERE contype = 'u' AND conrelid = (SELECT oid "
             "FROM pg_class WHERE relname = ? AND relnamespace = current_schema()::regnamespace)",
             {name})) {
      s.run("ALTER TABLE " + name + " DROP CONSTRAINT \"" + store::value_text(row[0]) + "\"");
    }
    if (!table.unique_key.empty()) {
      s.run("ALTER TABLE " + name + " ADD UNIQUE (" + column_list(stored_unique_key(table)) + ")");
    }
  } else {
    // SQLite cannot drop a table's unique constraint: the table is built again.
    std::vector<std::string_view> columns{"id"};
    for (const auto& c : table.columns) columns.push_back(c.name);
    const std::string list = column_list(columns);
    s.run("ALTER TABLE " + name + " RENAME TO " + name + "_before_machines");
    s.run(hosted_table_sql(table, s.dialect()));
    s.run("INSERT INTO " + name + " (" + list + ") SELECT " + list + " FROM " + name +
          "_before_machines");
    s.run("DROP TABLE " + name + "_before_machines");
  }
  attribute_unowned_rows(s, table);
}

// Indexes the portal's reads use, on tables of both kinds.
const char* const kReadIndexes[] = {
    "CREATE INDEX IF NOT EXISTS pushed_rows_rank ON pushed_rows (client_key, kind, rank_value)",
    "CREATE INDEX IF NOT EXISTS sync_log_client ON sync_log (client_key, id)",
    "CREATE INDEX IF NOT EXISTS sync_log_machine ON sync_log (client_key, machine_id, id)",
    "CREATE INDEX IF NOT EXISTS pushes_machine ON pushes (client_key, machine_id, received_at)",
};

// Columns added after the first release.
enum class AddedType { flag, real, text };
struct AddedColumn {
  const char* table;
  const char* column;
  AddedType type;
};
const AddedColumn kAddedColumns[] = {
    {"machines", "lapsed", AddedType::flag},
    {"pushed_rows", "rank_value", AddedType::real},
    // Mail budgets are kept per machine and purpose; older rows count for no machine.
    {"mail_sent", "machine_id", AddedType::text},
    {"mail_sent", "purpose", AddedType::text},
};

std::string added_type_sql(AddedType type, Dialect d) {
  switch (type) {
    case AddedType::flag:
      return std::string(integer_type(d)) + " NOT NULL DEFAULT 0";
    case AddedType::real:
      return real_type(d);
    case AddedType::text:
      break;
  }
  return "TEXT NOT NULL DEFAULT ''";
}

// Adds the missing columns; true when pushed_rows gained its ranking column.
bool add_missing_columns(DbSession& s) {
  bool ranking_added = false;
  for (const auto& added : kAddedColumns) {
    if (has_column(s, added.table, added.column)) continue;
    s.run(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column + " " +
          added_type_sql(added.type, s.dialect()));
    if (std::string(added.column) == "rank_value") ranking_added = true;
  }
  return ranking_added;
}

}  // namespace

void create_cloud_schema(Database& db) {
  db.write([&](DbSession& s) {
    // Two processes starting together on one database must not both create the tables.
    lock_schema(s);
    for (const auto& sql : server_table_sql(s.dialect())) s.run(sql);
    for (const auto& sql : credential_table_sql(s.dialect())) s.run(sql);
    for (const auto& sql : account_table_sql(s.dialect())) s.run(sql);
    for (const auto& sql : retention_table_sql(s.dialect())) s.run(sql);
    move_credential_events(s);
    for (const auto& table : rest_tables()) {
      s.run(hosted_table_sql(table, s.dialect()));
      give_rows_their_machine(s, table);
    }
    const bool ranking_added = add_missing_columns(s);
    for (const char* sql : kReadIndexes) s.run(sql);
    // Rows stored before the ranking column existed get their value once.
    if (ranking_added) rank_unranked_rows(s);
  });
}

const std::vector<TableColumns>& server_tables() {
  static const std::vector<TableColumns> tables = {
      {"cloud_settings", {"name", "value"}},
      {"clients", {"client_key", "display_name", "email", "created_at"}},
      {"machines", {"client_key", "machine_id", "revoked", "added_at", "revoked_at", "lapsed"}},
      {"pushed_rows",
       {"id", "client_key", "kind", "merge_key", "machine_id", "row_json", "received_at",
        "rank_value"},
       true},
      {"pushes",
       {"id", "client_key", "machine_id", "kind", "row_count", "delete_first", "received_at"},
       true},
      {"update_notices", {"client_key", "latest_version", "current_version", "notified_at"}},
      {"reauth_requests",
       {"claim_token", "link_token", "client_key", "machine_id", "created_epoch", "created_at",
        "claimed_at"}},
      {"mail_sent", {"client_key", "sent_epoch", "machine_id", "purpose"}},
      {"refused_pushes", {"client_key", "machine_id", "refused_count", "last_refused_at"}},
      {"pending_enrolments", {"client_key", "machine_id", "requested_at", "admitted_at"}},
      {"enrolment_attempts", {"client_key", "attempted_epoch", "new_machine"}},
      {"client_credentials",
       {"client_key", "publishable_hash", "enrolment_hash", "accept_unenrolled", "updated_at"}},
      {"machine_keys", {"key_hash", "client_key", "machine_id", "created_at"}},
      {"credential_events", {"id", "client_key", "machine_id", "event", "at"}, true},
      {"portal_users",
       {"id", "email", "password_hash", "administrator", "totp_secret", "totp_last_step",
        "created_at"},
       true},
      {"portal_user_clients", {"user_id", "client_key"}},
      {"portal_api_tokens", {"token_digest", "user_id", "label", "created_at", "last_used_at"}},
      {"engagement_closures",
       {"client_key", "closed_at", "delete_after", "retention_days", "closed_by"}},
      // Appended after the target's own records (its commands so far), so without the ids.
      {"audit_log", {"at", "actor", "action", "client_key", "detail", "address"}},
  };
  return tables;
}

}  // namespace korvel::cloud::storage
