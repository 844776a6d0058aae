#include "services/cloud/rest_tables.h"

#include <cmath>

namespace korvel::cloud {

const std::vector<RestTable>& rest_tables() {
  using T = ColumnType;
  static const std::vector<RestTable> tables = {
      {"deep_dive_config",
       {{"client_key", T::text, true},
        {"app_name", T::text, true},
        {"enabled", T::boolean},
        {"do_not_track", T::boolean},
        {"module", T::text},
        {"enabled_at", T::scalar},
        {"dnt_at", T::scalar},
        {"synced_at", T::text}},
       {"client_key", "app_name"},
       true},
      {"discovery_notes",
       {{"client_key", T::text, true},
        {"recommendation_id", T::scalar, true},
        {"question", T::text, true},
        {"answer", T::scalar},
        {"answered_by", T::text},
        {"client_updated_at", T::scalar},
        {"synced_at", T::text}},
       {"client_key", "recommendation_id", "question"},
       true},
      {"sync_log",
       {{"client_key", T::text, true},
        {"synced_at", T::text},
        {"tables", T::json},
        {"row_counts", T::json},
        {"duration_ms", T::integer},
        {"success", T::boolean},
        {"error", T::text}},
       {},
       true},
      {"client_runtime",
       {{"client_key", T::text, true},
        {"pipeline_enabled", T::boolean},
        {"audit_mode", T::text},
        {"updated_at", T::text}},
       {"client_key"},
       false},
  };
  return tables;
}

const RestTable* find_rest_table(std::string_view name) {
  for (const auto& table : rest_tables()) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

const RestColumn* find_column(const RestTable& table, std::string_view name) {
  for (const auto& column : table.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

std::string create_table_sql(const RestTable& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table.name) +
                    " (id INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const auto& column : table.columns) {
    sql += ", " + std::string(column.name);
    switch (column.type) {
      case ColumnType::text:
      case ColumnType::json:
        sql += " TEXT";
        break;
      case ColumnType::boolean:
      case ColumnType::integer:
        sql += " INTEGER";
        break;
      case ColumnType::scalar:
        break;  // no affinity: values stay as sent
    }
    if (column.not_null) sql += " NOT NULL";
  }
  if (!table.unique_key.empty()) {
    sql += ", UNIQUE (";
    for (size_t i = 0; i < table.unique_key.size(); ++i) {
      if (i) sql += ", ";
      sql += table.unique_key[i];
    }
    sql += ")";
  }
  sql += ")";
  return sql;
}

namespace {

const char* type_name(ColumnType type) {
  switch (type) {
    case ColumnType::text:
      return "text";
    case ColumnType::boolean:
      return "boolean";
    case ColumnType::integer:
      return "integer";
    case ColumnType::scalar:
      return "scalar";
    case ColumnType::json:
      return "json";
  }
  return "value";
}

std::optional<store::Value> number_value(const core::Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<store::Value> to_stored(const RestColumn& column, const core::Json& value,
                                      std::string& error) {
  if (value.is_null()) {
    if (column.not_null) {
      error =
          "null value in column \"" + std::string(column.name) + "\" violates not-null constraint";
      return std::nullopt;
    }
    return store::Value{};
  }
  const auto mismatch = [&]() -> std::optional<store::Value> {
    error = "invalid input syntax for type " + std::string(type_name(column.type)) +
            " in column \"" + std::string(column.name) + "\": " + core::dumps(value);
    return std::nullopt;
  };
  switch (column.type) {
    case ColumnType::text:
      if (!value.is_string()) return mismatch();
      return value.get<std::string>();
    case ColumnType::boolean:
      if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
      if (value.is_number_integer() && (value == 0 || value == 1)) {
        return std::int64_t{value == 1 ? 1 : 0};
      }
      return mismatch();
    case ColumnType::integer: {
      if (!value.is_number_integer()) return mismatch();
      auto v = number_value(value);
      if (!v) return mismatch();
      return v;
    }
    case ColumnType::scalar:
      if (value.is_string()) return value.get<std::string>();
      if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
      if (value.is_number()) {
        auto v = number_value(value);
        if (!v) return mismatch();
        return v;
      }
      return mismatch();
    case ColumnType::json:
      return core::dumps(value);
  }
  return mismatch();
}

core::Json from_stored(ColumnType type, const store::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  const auto* i = std::get_if<std::int64_t>(&value);
  const auto* d = std::get_if<double>(&value);
  const auto* s = std::get_if<std::string>(&value);
  switch (type) {
    case ColumnType::boolean:
      if (i) return *i != 0;
      break;
    case ColumnType::json:
      if (s) {
        if (auto parsed = core::parse_json(*s)) return *parsed;
      }
      break;
    default:
      break;
  }
  if (i) return *i;
  if (d) return *d;
  return *s;
}

}  // namespace korvel::cloud
