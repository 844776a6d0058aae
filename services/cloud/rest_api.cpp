#include "services/cloud/rest_api.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/utf8.h"
#include "services/cloud/cloud_store.h"
#include "services/cloud/request_body.h"
#include "services/cloud/rest_tables.h"

namespace korvel::cloud {

namespace {

// A refusal decided inside a write transaction; thrown to roll it back.
struct Refusal {
  Reply reply;
};

Reply unknown_table(std::string_view table) {
  return rest_error(
      404, "PGRST205",
      "Could not find the table 'public." + std::string(table) + "' in the schema cache");
}

struct SelectedColumn {
  std::string name;
  ColumnType type;
};

std::optional<SelectedColumn> lookup(const RestTable& table, std::string_view name) {
  if (name == "id") return SelectedColumn{"id", ColumnType::integer};
  if (const auto* column = find_column(table, name)) {
    return SelectedColumn{std::string(column->name), column->type};
  }
  return std::nullopt;
}

Reply unknown_column(const RestTable& table, std::string_view name) {
  return rest_error(
      400, "42703",
      "column " + std::string(table.name) + "." + std::string(name) + " does not exist");
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    out.push_back(core::trim(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

}  // namespace

Reply rest_error(int status, std::string_view code, std::string_view message,
                 const core::Json& details, const core::Json& hint) {
  core::Json body = core::Json::object();
  body["code"] = std::string(code);
  body["details"] = details;
  body["hint"] = hint;
  body["message"] = std::string(message);
  return json_reply(status, body);
}

bool same_secret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

std::optional<Reply> check_publishable_key(const Service& service, std::string_view apikey,
                                           std::string_view authorization) {
  const auto key = get_setting(service.db, kPublishableKeySetting);
  if (!key || key->empty()) {
    return rest_error(401, "PGRST301", "No publishable key is configured on this server", nullptr,
                      "Set one with: korvel-cloud set-key");
  }
  const std::string bearer = "Bearer " + *key;
  // Both comparisons always run, so the answer time does not tell which header was wrong.
  const bool apikey_ok = same_secret(apikey, *key);
  const bool bearer_ok = same_secret(authorization, bearer);
  if (apikey_ok && bearer_ok) return std::nullopt;
  return rest_error(401, "PGRST301", "Invalid API key", nullptr,
                    "Send the publishable key in both the apikey and Authorization headers.");
}

Reply rest_select(const Service& service, std::string_view table_name, const QueryParams& params) {
  const RestTable* table = find_rest_table(table_name);
  if (!table) return unknown_table(table_name);

  std::vector<SelectedColumn> selected;
  std::string where;
  std::vector<store::Value> binds;
  bool scoped = false;
  bool select_given = false;
  for (const auto& [name, value] : params) {
    if (name == "select") {
      if (select_given) return rest_error(400, "PGRST100", "select given more than once");
      select_given = true;
      for (const auto& item : split_list(value)) {
        if (item == "*" || (item.empty() && value.empty())) {
          selected.push_back({"id", ColumnType::integer});
          for (const auto& c : table->columns) selected.push_back({std::string(c.name), c.type});
          continue;
        }
        auto column = lookup(*table, item);
        if (!column) return unknown_column(*table, item);
        selected.push_back(*column);
      }
      continue;
    }
    auto column = lookup(*table, name);
    if (!column) return unknown_column(*table, name);
    if (value.rfind("eq.", 0) != 0) {
      return rest_error(400, "PGRST100",
                        "failed to parse filter (" + value + "): only eq. filters are supported");
    }
    const std::string operand = value.substr(3);
    const std::string clause_prefix = where.empty() ? " WHERE " : " AND ";
    switch (column->type) {
      case ColumnType::text:
        where += clause_prefix + column->name + " = ?";
        binds.emplace_back(operand);
        break;
      case ColumnType::boolean:
        if (operand != "true" && operand != "false") {
          return rest_error(400, "22P02",
                            "invalid input syntax for type boolean: \"" + operand + "\"");
        }
        where += clause_prefix + column->name + " = ?";
        binds.emplace_back(std::int64_t{operand == "true" ? 1 : 0});
        break;
      case ColumnType::integer: {
        auto number = parse_int(operand);
        if (!number) {
          return rest_error(400, "22P02",
                            "invalid input syntax for type integer: \"" + operand + "\"");
        }
        where += clause_prefix + column->name + " = ?";
        binds.emplace_back(*number);
        break;
      }
      case ColumnType::scalar: {
        // Loosely typed column: the operand matches as text or as the number it spells.
        const auto values = scalar_filter_values(operand, service.db.dialect());
        std::string clause;
        for (const auto& v : values) {
          clause += (clause.empty() ? "" : " OR ") + column->name + " = ?";
          binds.push_back(v);
        }
        where += clause_prefix + "(" + clause + ")";
        break;
      }
      case ColumnType::json:
        return rest_error(400, "42883", "operator does not exist: json = unknown");
    }
    if (column->name == "client_key") scoped = true;
  }
  if (!scoped) {
    return rest_error(403, "42501",
                      "permission denied: reads must name one client with client_key=eq.{key}");
  }
  if (selected.empty()) {
    selected.push_back({"id", ColumnType::integer});
    for (const auto& c : table->columns) selected.push_back({std::string(c.name), c.type});
  }

  std::string sql = "SELECT ";
  for (size_t i = 0; i < selected.size(); ++i) sql += (i ? ", " : "") + selected[i].name;
  sql += " FROM " + std::string(table->name) + where + " ORDER BY id";
  core::Json out = core::Json::array();
  for (const auto& row : service.db.query(sql, binds)) {
    core::Json object = core::Json::object();
    for (size_t i = 0; i < selected.size(); ++i) {
      object[selected[i].name] = from_stored(selected[i].type, row[i], service.db.dialect());
    }
    out.push_back(std::move(object));
  }
  Reply reply = json_reply(200, out);
  reply.content_type = "application/json; charset=utf-8";
  return reply;
}

Reply rest_insert(const Service& service, std::string_view table_name, const QueryParams& params,
                  std::string_view prefer, std::string_view body) {
  const RestTable* table = find_rest_table(table_name);
  if (!table) return unknown_table(table_name);

  std::optional<std::vector<std::string>> on_conflict;
  for (const auto& [name, value] : params) {
    if (name == "on_conflict") {
      on_conflict = split_list(value);
    } else {
      return rest_error(400, "PGRST100", "unsupported query parameter on insert: " + name);
    }
  }
  bool merge = false;
  bool ignore = false;
  for (const auto& token : split_list(prefer)) {
    if (token == "resolution=merge-duplicates") merge = true;
    if (token == "resolution=ignore-duplicates") ignore = true;
  }

  if (!table->client_writable) {
    return rest_error(403, "42501", "permission denied for table " + std::string(table->name),
                      nullptr, "This table is set by the consultant with korvel-cloud.");
  }

  const auto parsed = parse_body(body);
  if (!parsed) return rest_error(400, "PGRST102", "Empty or invalid json");
  std::vector<const core::Json*> rows;
  if (parsed->is_object()) {
    rows.push_back(&*parsed);
  } else if (parsed->is_array()) {
    for (const auto& item : *parsed) {
      if (!item.is_object()) {
        return rest_error(400, "PGRST102", "Every element of the array must be an object");
      }
      rows.push_back(&item);
    }
  } else {
    return rest_error(400, "PGRST102", "Expected an object or an array of objects");
  }

  if (on_conflict) {
    const std::set<std::string> wanted(on_conflict->begin(), on_conflict->end());
    const std::set<std::string> key(table->unique_key.begin(), table->unique_key.end());
    if (wanted != key || on_conflict->size() != wanted.size()) {
      return rest_error(400, "42P10",
                        "there is no unique or exclusion constraint matching the ON CONFLICT "
                        "columns");
    }
  }
  const bool upsert = (merge || ignore) && !table->unique_key.empty();

  // Convert and check every row before touching the database.
  struct PreparedRow {
    std::vector<std::string> columns;
    std::vector<store::Value> values;
    std::string client_key;
  };
  std::vector<PreparedRow> prepared;
  std::set<std::string> client_keys;
  for (const core::Json* row : rows) {
    PreparedRow out;
    for (const auto& [name, value] : row->items()) {
      if (name == "id") {
        return rest_error(400, "428C9", "cannot insert a non-DEFAULT value into column \"id\"",
                          "Column \"id\" is an identity column generated by the server.");
      }
      const RestColumn* column = find_column(*table, name);
      if (!column) {
        return rest_error(400, "PGRST204",
                          "Could not find the '" + name + "' column of '" +
                              std::string(table->name) + "' in the schema cache");
      }
      std::string error;
      auto stored =
          to_stored(*column, value, error, service.db.dialect(), is_key_column(*table, name));
      if (!stored)
        return rest_error(400, column->not_null && value.is_null() ? "23502" : "22P02", error);
      if (name == "client_key") out.client_key = std::get<std::string>(*stored);
      out.columns.push_back(name);
      out.values.push_back(std::move(*stored));
    }
    for (const auto& column : table->columns) {
      if (column.not_null &&
          std::find(out.columns.begin(), out.columns.end(), column.name) == out.columns.end()) {
        return rest_error(400, "23502",
                          "null value in column \"" + std::string(column.name) +
                              "\" violates not-null constraint");
      }
    }
    client_keys.insert(out.client_key);
    prepared.push_back(std::move(out));
  }
  for (const auto& key : client_keys) {
    if (!find_client(service.db, key)) {
      return rest_error(403, "42501",
                        "new row violates row-level security policy for table \"" +
                            std::string(table->name) + "\"",
                        "client_key is not a registered client");
    }
  }

  try {
    service.db.write([&](DbSession& conn) {
      for (const auto& row : prepared) {
        std::string sql = "INSERT INTO " + std::string(table->name) + " (";
        std::string marks;
        for (size_t i = 0; i < row.columns.size(); ++i) {
          sql += (i ? ", " : "") + row.columns[i];
          marks += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        if (upsert) {
          sql += " ON CONFLICT (";
          for (size_t i = 0; i < table->unique_key.size(); ++i) {
            sql += (i ? ", " : "") + std::string(table->unique_key[i]);
          }
          sql += ")";
          std::string updates;
          if (merge) {
            for (const auto& column : row.columns) {
              if (std::find(table->unique_key.begin(), table->unique_key.end(), column) !=
                  table->unique_key.end()) {
                continue;
              }
              updates += (updates.empty() ? "" : ", ") + column + " = excluded." + column;
            }
          }
          sql += updates.empty() ? " DO NOTHING" : " DO UPDATE SET " + updates;
        } else if (!table->unique_key.empty()) {
          std::string check = "SELECT 1 FROM " + std::string(table->name) + " WHERE ";
          std::vector<store::Value> key_values;
          std::string key_names;
          std::string key_texts;
          for (size_t k = 0; k < table->unique_key.size(); ++k) {
            const auto& key = table->unique_key[k];
            const size_t at = static_cast<size_t>(
                std::find(row.columns.begin(), row.columns.end(), key) - row.columns.begin());
            check += (k ? " AND " : "") + std::string(key) + " = ?";
            key_values.push_back(row.values[at]);
            key_names += (k ? ", " : "") + std::string(key);
            key_texts += (k ? ", " : "") + store::value_text(row.values[at]);
          }
          if (!conn.query(check, key_values).empty()) {
            throw Refusal{rest_error(
                409, "23505",
                "duplicate key value violates unique constraint \"" + std::string(table->name) +
                    "_" +
                    [&] {
                      std::string joined;
                      for (const auto& k : table->unique_key) joined += std::string(k) + "_";
                      return joined;
                    }() +
                    "key\"",
                "Key (" + key_names + ")=(" + key_texts + ") already exists.")};
          }
        }
        conn.run(sql, row.values);
      }
    });
  } catch (const Refusal& refusal) {
    return refusal.reply;
  } catch (const UniqueViolation&) {
    // Another server stored the same key between this request's check and its insert.
    return rest_error(409, "23505", "duplicate key value violates unique constraint",
                      "A row with this key was stored at the same moment.");
  }
  return Reply{201, "application/json", "", {}};
}

}  // namespace korvel::cloud
