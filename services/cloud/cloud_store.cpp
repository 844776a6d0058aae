#include "services/cloud/cloud_store.h"

#include <mutex>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/rest_tables.h"

namespace korvel::cloud {

namespace {

std::mutex& writer_mutex() {
  static std::mutex m;
  return m;
}

const char* const kServerTables[] = {
    "CREATE TABLE IF NOT EXISTS cloud_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS clients (client_key TEXT PRIMARY KEY, display_name TEXT, "
    "email TEXT, created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS machines (client_key TEXT NOT NULL, machine_id TEXT NOT NULL, "
    "revoked INTEGER NOT NULL DEFAULT 0, added_at TEXT NOT NULL, revoked_at TEXT, "
    "PRIMARY KEY (client_key, machine_id))",
    // One row per stored dataset row. merge_key is set for the kinds merged by key
    // ("clients": one per client, "recommendations": the title) and NULL for replaced kinds.
    "CREATE TABLE IF NOT EXISTS pushed_rows (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "client_key TEXT NOT NULL, kind TEXT NOT NULL, merge_key TEXT, machine_id TEXT NOT NULL, "
    "row_json TEXT NOT NULL, received_at TEXT NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS pushed_rows_merge ON pushed_rows (client_key, kind, "
    "merge_key) WHERE merge_key IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS pushed_rows_kind ON pushed_rows (client_key, kind)",
    "CREATE TABLE IF NOT EXISTS pushes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "client_key TEXT NOT NULL, machine_id TEXT NOT NULL, kind TEXT NOT NULL, "
    "row_count INTEGER NOT NULL, delete_first INTEGER NOT NULL, received_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS update_notices (client_key TEXT NOT NULL, "
    "latest_version TEXT NOT NULL, current_version TEXT, notified_at TEXT NOT NULL, "
    "PRIMARY KEY (client_key, latest_version))",
    // claim_token is what the machine polls with; link_token is only in the e-mailed link,
    // so the machine cannot claim its own refresh. link_token is cleared once used.
    "CREATE TABLE IF NOT EXISTS reauth_requests (claim_token TEXT PRIMARY KEY, "
    "link_token TEXT UNIQUE, client_key TEXT NOT NULL, machine_id TEXT NOT NULL, "
    "created_epoch REAL NOT NULL, created_at TEXT NOT NULL, claimed_at TEXT)",
};

}  // namespace

void create_cloud_schema(const std::string& db_path) {
  write_transaction(db_path, [](store::Connection& conn) {
    for (const char* sql : kServerTables) conn.exec(sql);
    for (const auto& table : rest_tables()) conn.exec(create_table_sql(table));
  });
}

void write_transaction(const std::string& db_path,
                       const std::function<void(store::Connection&)>& body) {
  std::lock_guard lock(writer_mutex());
  store::Connection conn(db_path);
  store::Transaction transaction(conn, store::Transaction::Mode::kImmediate);
  body(conn);
  transaction.commit();
}

std::optional<std::string> get_setting(const std::string& db_path, const std::string& name) {
  auto rows = store::query(db_path, "SELECT value FROM cloud_settings WHERE name = ?", {name});
  if (rows.empty()) return std::nullopt;
  return store::value_text(rows[0][0]);
}

void set_setting(const std::string& db_path, const std::string& name, const std::string& value) {
  write_transaction(db_path, [&](store::Connection& conn) {
    conn.run(
        "INSERT INTO cloud_settings (name, value) VALUES (?, ?) "
        "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
        {name, value});
  });
}

std::optional<std::string> check_identifier(const std::string& what, const std::string& value) {
  if (value.empty()) return what + " is empty";
  const std::u32string cps = core::decode_utf8(value);
  if (cps.size() > 200) return what + " is longer than 200 characters";
  for (char32_t cp : cps) {
    if (cp < 0x20 || cp == 0x7f || cp == 0xfffd) {
      return what + " holds a control character or invalid UTF-8";
    }
  }
  return std::nullopt;
}

void add_client(const std::string& db_path, const core::Clock& clock, const std::string& client_key,
                const std::optional<std::string>& display_name,
                const std::optional<std::string>& email,
                const std::vector<std::string>& machine_ids) {
  const std::string now = core::utc_timestamp(clock);
  write_transaction(db_path, [&](store::Connection& conn) {
    conn.run(
        "INSERT INTO clients (client_key, display_name, email, created_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (client_key) DO NOTHING",
        {client_key, display_name ? store::Value{*display_name} : store::Value{},
         email ? store::Value{*email} : store::Value{}, now});
    if (display_name) {
      conn.run("UPDATE clients SET display_name = ? WHERE client_key = ?",
               {*display_name, client_key});
    }
    if (email) conn.run("UPDATE clients SET email = ? WHERE client_key = ?", {*email, client_key});
    for (const auto& machine : machine_ids) {
      conn.run(
          "INSERT INTO machines (client_key, machine_id, revoked, added_at) VALUES (?, ?, 0, ?) "
          "ON CONFLICT (client_key, machine_id) DO UPDATE SET revoked = 0, revoked_at = NULL",
          {client_key, machine, now});
    }
  });
}

bool revoke_machine(const std::string& db_path, const core::Clock& clock,
                    const std::string& client_key, const std::string& machine_id) {
  bool found = false;
  write_transaction(db_path, [&](store::Connection& conn) {
    conn.run(
        "UPDATE machines SET revoked = 1, revoked_at = ? WHERE client_key = ? AND machine_id = ?",
        {core::utc_timestamp(clock), client_key, machine_id});
    found = conn.changes() > 0;
  });
  return found;
}

bool readmit_machine(store::Connection& conn, const std::string& client_key,
                     const std::string& machine_id) {
  conn.run(
      "UPDATE machines SET revoked = 0, revoked_at = NULL WHERE client_key = ? AND "
      "machine_id = ?",
      {client_key, machine_id});
  return conn.changes() > 0;
}

MachineState machine_state(const std::string& db_path, const std::string& client_key,
                           const std::string& machine_id) {
  auto rows =
      store::query(db_path, "SELECT revoked FROM machines WHERE client_key = ? AND machine_id = ?",
                   {client_key, machine_id});
  if (rows.empty()) return MachineState::unknown;
  const auto* revoked = std::get_if<std::int64_t>(&rows[0][0]);
  return revoked && *revoked == 0 ? MachineState::admitted : MachineState::revoked;
}

namespace {

ClientRecord client_from_row(const store::Row& row) {
  return {store::value_text(row[0]), store::value_text(row[1]), store::value_text(row[2]),
          store::value_text(row[3])};
}

}  // namespace

std::optional<ClientRecord> find_client(const std::string& db_path, const std::string& client_key) {
  auto rows = store::query(
      db_path,
      "SELECT client_key, display_name, email, created_at FROM clients WHERE client_key = ?",
      {client_key});
  if (rows.empty()) return std::nullopt;
  return client_from_row(rows[0]);
}

std::vector<ClientRecord> list_clients(const std::string& db_path) {
  std::vector<ClientRecord> out;
  for (const auto& row : store::query(db_path,
                                      "SELECT client_key, display_name, email, created_at "
                                      "FROM clients ORDER BY client_key")) {
    out.push_back(client_from_row(row));
  }
  return out;
}

std::vector<MachineRecord> list_machines(const std::string& db_path,
                                         const std::string& client_key) {
  std::vector<MachineRecord> out;
  for (const auto& row : store::query(db_path,
                                      "SELECT machine_id, revoked, added_at, revoked_at FROM "
                                      "machines WHERE client_key = ? ORDER BY machine_id",
                                      {client_key})) {
    const auto* revoked = std::get_if<std::int64_t>(&row[1]);
    out.push_back({store::value_text(row[0]), revoked && *revoked != 0, store::value_text(row[2]),
                   store::value_text(row[3])});
  }
  return out;
}

void set_runtime(const std::string& db_path, const core::Clock& clock,
                 const std::string& client_key, const std::optional<bool>& pipeline_enabled,
                 const std::optional<std::string>& audit_mode) {
  const std::string now = core::utc_timestamp(clock);
  write_transaction(db_path, [&](store::Connection& conn) {
    conn.run(
        "INSERT INTO client_runtime (client_key, updated_at) VALUES (?, ?) "
        "ON CONFLICT (client_key) DO UPDATE SET updated_at = excluded.updated_at",
        {client_key, now});
    if (pipeline_enabled) {
      conn.run("UPDATE client_runtime SET pipeline_enabled = ? WHERE client_key = ?",
               {std::int64_t{*pipeline_enabled ? 1 : 0}, client_key});
    }
    if (audit_mode) {
      conn.run("UPDATE client_runtime SET audit_mode = ? WHERE client_key = ?",
               {audit_mode->empty() ? store::Value{} : store::Value{*audit_mode}, client_key});
    }
  });
}

}  // namespace korvel::cloud
