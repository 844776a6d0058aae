#include "services/cloud/storage/hosted_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/timestamp.h"
#include "services/cloud/storage/batch.h"
#include "services/cloud/storage/dialect.h"

namespace korvel::cloud::storage {

bool is_key_column(const RestTable& table, std::string_view name) {
  return std::find(table.unique_key.begin(), table.unique_key.end(), name) !=
         table.unique_key.end();
}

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
       true,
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
       true,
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
       true,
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

std::vector<std::string_view> stored_unique_key(const RestTable& table) {
  std::vector<std::string_view> key = table.unique_key;
  if (table.per_machine && !key.empty()) key.insert(key.begin() + 1, kMachineColumn);
  return key;
}

void attribute_unowned_rows(DbSession& s, const RestTable& table) {
  s.run("UPDATE " + std::string(table.name) +
        " SET machine_id = COALESCE((SELECT CASE WHEN COUNT(DISTINCT p.machine_id) = 1 THEN "
        "MIN(p.machine_id) END FROM pushes p WHERE p.client_key = " +
        std::string(table.name) + ".client_key), '') WHERE machine_id = ''");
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

std::optional<store::Value> to_stored_native(const RestColumn& column, const core::Json& value,
                                             std::string& error);
core::Json from_stored_native(ColumnType type, const store::Value& value);

namespace {

// A whole number written as canonical decimal text ("12", "-3"; not "012", "+1", "1.0").
std::optional<std::int64_t> canonical_integer(std::string_view text) {
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  if (std::to_string(n) != text) return std::nullopt;
  return n;
}

}  // namespace

std::vector<store::Value> scalar_filter_values(std::string_view operand, Dialect dialect) {
  std::vector<store::Value> out{std::string(operand)};
  if (auto n = canonical_integer(operand)) {
    out.emplace_back(*n);
  } else {
    std::int64_t whole = 0;
    auto [ptr, ec] = std::from_chars(operand.data(), operand.data() + operand.size(), whole);
    const bool integral = ec == std::errc() && ptr == operand.data() + operand.size();
    if (integral) {
      out.emplace_back(whole);
    } else if (!operand.empty()) {
      const std::string copy(operand);
      char* end = nullptr;
      const double d = std::strtod(copy.c_str(), &end);
      if (end == copy.c_str() + copy.size() && std::isfinite(d)) out.emplace_back(d);
    }
  }
  for (auto& v : out) v = loose_stored(dialect, std::move(v));
  return out;
}

std::optional<store::Value> to_stored(const RestColumn& column, const core::Json& value,
                                      std::string& error, Dialect dialect, bool key_column) {
  auto stored = to_stored_native(column, value, error);
  if (!stored || column.type != ColumnType::scalar) return stored;
  if (key_column) {
    if (const auto* s = std::get_if<std::string>(&*stored)) {
      if (auto n = canonical_integer(*s)) stored = *n;
    } else if (const auto* d = std::get_if<double>(&*stored)) {
      if (std::trunc(*d) == *d && std::fabs(*d) < 9.0e15) stored = static_cast<std::int64_t>(*d);
    }
  }
  stored = loose_stored(dialect, std::move(*stored));
  return stored;
}

core::Json from_stored(ColumnType type, const store::Value& value, Dialect dialect) {
  if (loose_values_are_json(dialect) && type == ColumnType::scalar) {
    if (const auto* s = std::get_if<std::string>(&value)) {
      if (auto parsed = core::parse_json(*s)) return *parsed;
    }
  }
  return from_stored_native(type, value);
}

std::optional<store::Value> to_stored_native(const RestColumn& column, const core::Json& value,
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

core::Json from_stored_native(ColumnType type, const store::Value& value) {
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

namespace {

constexpr const char* kSyncColumns =
    "client_key, synced_at, success, error, row_counts, duration_ms, tables, machine_id FROM "
    "sync_log";

SyncLogRow sync_row(const store::Row& r) {
  SyncLogRow s;
  s.client_key = store::value_text(r[0]);
  s.synced_at = store::value_text(r[1]);
  if (!is_null(r[2])) s.success = whole_of(r[2]) != 0;
  s.error = store::value_text(r[3]);
  s.row_counts = store::value_text(r[4]);
  if (auto n = number_of(r[5])) s.duration_ms = static_cast<std::int64_t>(*n);
  s.tables = store::value_text(r[6]);
  s.machine_id = store::value_text(r[7]);
  return s;
}

std::string hosted_filter(Dialect d, bool answered_only) {
  return " WHERE client_key = ?" +
         (answered_only ? " AND " + loose_is_answered(d, "answer") : std::string());
}

}  // namespace

std::vector<SyncLogRow> last_sync_rows(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<SyncLogRow> out;
  for (const auto& r : db.query(std::string("SELECT ") + kSyncColumns +
                                    " WHERE id IN (SELECT MAX(id) FROM sync_log WHERE client_key "
                                    "IN " +
                                    b.in + " GROUP BY client_key)",
                                b.params)) {
    out.push_back(sync_row(r));
  }
  return out;
}

std::vector<SyncLogRow> last_sync_per_machine(Database& db, const std::string& client_key) {
  std::vector<SyncLogRow> out;
  for (const auto& r : db.query(std::string("SELECT ") + kSyncColumns +
                                    " WHERE id IN (SELECT MAX(id) FROM sync_log WHERE client_key "
                                    "= ? GROUP BY machine_id) ORDER BY machine_id",
                                {client_key})) {
    out.push_back(sync_row(r));
  }
  return out;
}

std::vector<SyncLogRow> recent_sync_rows(Database& db, const std::string& client_key,
                                         std::size_t limit) {
  std::vector<SyncLogRow> out;
  for (const auto& r : db.query(
           std::string("SELECT ") + kSyncColumns + " WHERE client_key = ? ORDER BY id DESC LIMIT ?",
           {client_key, static_cast<std::int64_t>(limit)})) {
    out.push_back(sync_row(r));
  }
  return out;
}

std::int64_t count_hosted_rows(Database& db, const RestTable& table, const std::string& client_key,
                               bool answered_only) {
  return whole_of(db.query("SELECT COUNT(*) FROM " + std::string(table.name) +
                               hosted_filter(db.dialect(), answered_only),
                           {client_key})
                      .at(0)
                      .at(0));
}

std::vector<core::Json> hosted_rows_page(Database& db, const RestTable& table,
                                         const std::string& client_key, bool answered_only,
                                         bool newest_first, std::size_t offset, std::size_t limit) {
  const Dialect d = db.dialect();
  std::string columns = "id";
  for (const auto& c : table.columns) columns += ", " + std::string(c.name);
  std::vector<core::Json> out;
  for (const auto& r : db.query(
           "SELECT " + columns + " FROM " + std::string(table.name) +
               hosted_filter(d, answered_only) + " ORDER BY id" + (newest_first ? " DESC" : "") +
               " LIMIT ? OFFSET ?",
           {client_key, static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset)})) {
    core::Json row = core::Json::object();
    row["id"] = whole_of(r[0]);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      row[std::string(table.columns[i].name)] = from_stored(table.columns[i].type, r[i + 1], d);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<RuntimeSwitches> runtime_switches(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<RuntimeSwitches> out;
  for (const auto& r : db.query(
           "SELECT client_key, pipeline_enabled, audit_mode FROM client_runtime WHERE client_key "
           "IN " +
               b.in,
           b.params)) {
    RuntimeSwitches s;
    s.client_key = store::value_text(r[0]);
    if (!is_null(r[1])) s.pipeline_enabled = whole_of(r[1]) != 0;
    s.audit_mode = store::value_text(r[2]);
    out.push_back(std::move(s));
  }
  return out;
}

void set_runtime(Database& db, const core::Clock& clock, const std::string& client_key,
                 const std::optional<bool>& pipeline_enabled,
                 const std::optional<std::string>& audit_mode) {
  const std::string now = core::utc_timestamp(clock);
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO client_runtime (client_key, updated_at) VALUES (?, ?) "
        "ON CONFLICT (client_key) DO UPDATE SET updated_at = excluded.updated_at",
        {client_key, now});
    if (pipeline_enabled) {
      s.run("UPDATE client_runtime SET pipeline_enabled = ? WHERE client_key = ?",
            {std::int64_t{*pipeline_enabled ? 1 : 0}, client_key});
    }
    if (audit_mode) {
      s.run("UPDATE client_runtime SET audit_mode = ? WHERE client_key = ?",
            {audit_mode->empty() ? store::Value{} : store::Value{*audit_mode}, client_key});
    }
  });
}

}  // namespace korvel::cloud::storage
