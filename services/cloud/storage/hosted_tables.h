// The hosted tables (served under /rest/v1/): their columns, value types and unique keys, the
// conversions between JSON values and stored values, and the reads the portal and the admin
// commands make of them. Definitions are immutable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "services/cloud/storage/database.h"
#include "store/db.h"

namespace korvel::cloud::storage {

// text: string; boolean: true/false (0/1 accepted); integer: whole number; scalar: any of
// string, number or boolean, kept as sent (local client tables are loosely typed); json:
// any JSON value, stored as its text.
enum class ColumnType { text, boolean, integer, scalar, json };

struct RestColumn {
  std::string_view name;
  ColumnType type;
  bool not_null = false;
};

struct RestTable {
  std::string_view name;
  // Every table also has a server-generated integer `id`, readable and never writable.
  std::vector<RestColumn> columns;
  std::vector<std::string_view> unique_key;  // empty: plain inserts only
  bool client_writable = true;               // false: maintained by admin commands
  // Rows also carry the machine that wrote them (column machine_id, kept by the server and
  // never sent), and the unique key holds per machine: several PCs of a client keep their own.
  bool per_machine = false;
};

// The server-kept column of per-machine tables.
inline constexpr std::string_view kMachineColumn = "machine_id";
// The unique key as stored: the table's key with machine_id after client_key when per machine.
std::vector<std::string_view> stored_unique_key(const RestTable& table);
// Gives per-machine rows that carry no machine the one machine the client's push records name,
// when they name exactly one (rows of older databases).
void attribute_unowned_rows(DbSession& session, const RestTable& table);

const std::vector<RestTable>& rest_tables();
const RestTable* find_rest_table(std::string_view name);
const RestColumn* find_column(const RestTable& table, std::string_view name);

// True when the column is part of the table's unique key.
bool is_key_column(const RestTable& table, std::string_view name);

// Converts a JSON value for a column; nullopt with `error` set when the type does not fit.
// A loosely typed key column takes a whole number and the text spelling it as the same key
// (stored as the number), so 1 and "1" cannot become two rows. SQLite keeps a loosely typed
// value as its own type; PostgreSQL keeps it as JSON text in a text column.
std::optional<store::Value> to_stored(const RestColumn& column, const core::Json& value,
                                      std::string& error, Dialect dialect = Dialect::sqlite,
                                      bool key_column = false);
core::Json from_stored(ColumnType type, const store::Value& value,
                       Dialect dialect = Dialect::sqlite);

// The stored values a filter operand on a loosely typed column matches: the text itself and,
// when it spells one, the number.
std::vector<store::Value> scalar_filter_values(std::string_view operand, Dialect dialect);

// The latest sync_log row of each client in `keys`.
struct SyncLogRow {
  std::string client_key;
  std::string synced_at;
  std::optional<bool> success;
  std::string error;
  std::string row_counts;  // JSON text as pushed
  std::optional<std::int64_t> duration_ms;
  std::string tables;  // JSON text as pushed
  std::string machine_id;
};
std::vector<SyncLogRow> last_sync_rows(Database& db, const std::vector<std::string>& keys);
// The latest sync_log row of each machine of one client, by machine.
std::vector<SyncLogRow> last_sync_per_machine(Database& db, const std::string& client_key);
// The client's `limit` latest sync_log rows, newest first.
std::vector<SyncLogRow> recent_sync_rows(Database& db, const std::string& client_key,
                                         std::size_t limit);
// Rows of a hosted table that belong to the client; `answered_only`: those whose `answer`
// holds a value (discovery_notes).
std::int64_t count_hosted_rows(Database& db, const RestTable& table, const std::string& client_key,
                               bool answered_only = false);
// One page of those rows as JSON objects with their `id`, by id (newest first when asked).
std::vector<core::Json> hosted_rows_page(Database& db, const RestTable& table,
                                         const std::string& client_key, bool answered_only,
                                         bool newest_first, std::size_t offset, std::size_t limit);

// The consultant's switches for the client, as set in client_runtime.
struct RuntimeSwitches {
  std::string client_key;
  std::optional<bool> pipeline_enabled;  // nullopt: never set
  std::string audit_mode;
};
std::vector<RuntimeSwitches> runtime_switches(Database& db, const std::vector<std::string>& keys);
// `audit_mode` empty clears the value (the client then keeps its own).
void set_runtime(Database& db, const core::Clock& clock, const std::string& client_key,
                 const std::optional<bool>& pipeline_enabled,
                 const std::optional<std::string>& audit_mode);

}  // namespace korvel::cloud::storage
