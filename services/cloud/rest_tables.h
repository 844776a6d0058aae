// The tables served under /rest/v1/: their columns, value types and unique keys, and the
// conversions between JSON values and stored SQLite values. Immutable data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "services/cloud/database.h"
#include "store/db.h"

namespace korvel::cloud {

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
};

const std::vector<RestTable>& rest_tables();
const RestTable* find_rest_table(std::string_view name);
const RestColumn* find_column(const RestTable& table, std::string_view name);

// CREATE TABLE IF NOT EXISTS for one table (identifiers come from the definitions only).
std::string create_table_sql(const RestTable& table, Dialect dialect = Dialect::sqlite);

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

}  // namespace korvel::cloud
