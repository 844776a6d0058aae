#include "services/cloud/copy_database.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "services/cloud/rest_tables.h"

namespace korvel::cloud {

namespace {

struct CopiedTable {
  std::string name;
  std::vector<std::string> columns;
  bool has_id = false;
  // Indexes of loosely typed columns whose stored form differs between engines.
  std::vector<std::pair<size_t, const RestColumn*>> scalars;
  const RestTable* rest = nullptr;
};

CopiedTable server_table(std::string name, std::vector<std::string> columns, bool has_id = false) {
  CopiedTable t;
  t.name = std::move(name);
  t.columns = std::move(columns);
  t.has_id = has_id;
  return t;
}

std::vector<CopiedTable> copied_tables() {
  std::vector<CopiedTable> out = {
      server_table("cloud_settings", {"name", "value"}),
      server_table("clients", {"client_key", "display_name", "email", "created_at"}),
      server_table("machines",
                   {"client_key", "machine_id", "revoked", "added_at", "revoked_at", "lapsed"}),
      server_table("pushed_rows",
                   {"id", "client_key", "kind", "merge_key", "machine_id", "row_json",
                    "received_at", "rank_value"},
                   true),
      server_table(
          "pushes",
          {"id", "client_key", "machine_id", "kind", "row_count", "delete_first", "received_at"},
          true),
      server_table("update_notices",
                   {"client_key", "latest_version", "current_version", "notified_at"}),
      server_table("reauth_requests", {"claim_token", "link_token", "client_key", "machine_id",
                                       "created_epoch", "created_at", "claimed_at"}),
      server_table("mail_sent", {"client_key", "sent_epoch"}),
  };

  for (const auto& table : rest_tables()) {
    CopiedTable t = server_table(std::string(table.name), {"id"}, true);
    t.rest = &table;
    for (const auto& column : table.columns) {
      if (column.type == ColumnType::scalar) t.scalars.emplace_back(t.columns.size(), &column);
      t.columns.emplace_back(column.name);
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

CopyReport copy_database(Database& source, Database& target) {
  const auto tables = copied_tables();
  CopyReport report;
  target.write([&](DbSession& s) {
    report = CopyReport{};
    for (const char* guarded : {"clients", "pushed_rows", "sync_log"}) {
      const auto n = s.query(std::string("SELECT COUNT(*) FROM ") + guarded);
      if (n[0][0] != store::Value{std::int64_t{0}}) {
        throw std::runtime_error(std::string("the target already holds rows in ") + guarded +
                                 "; copy into an empty database");
      }
    }
    for (const auto& table : tables) {
      std::string list;
      std::string marks;
      for (size_t i = 0; i < table.columns.size(); ++i) {
        list += (i ? ", " : "") + table.columns[i];
        marks += i ? ", ?" : "?";
      }
      // Settings the target made for itself (its clock mark) give way to the copied ones.
      if (table.name == "cloud_settings") s.run("DELETE FROM cloud_settings");
      const std::string insert =
          "INSERT INTO " + table.name + " (" + list + ") VALUES (" + marks + ")";
      for (auto& row : source.query("SELECT " + list + " FROM " + table.name +
                                    (table.has_id ? " ORDER BY id" : ""))) {
        for (const auto& [index, column] : table.scalars) {
          const core::Json value = from_stored(column->type, row[index], source.dialect());
          std::string error;
          auto converted = to_stored(*column, value, error, target.dialect(),
                                     is_key_column(*table.rest, column->name));
          if (!converted) throw std::runtime_error(table.name + ": " + error);
          row[index] = std::move(*converted);
        }
        s.run(insert, row);
        ++report.rows;
      }
      if (table.has_id && s.dialect() == Dialect::postgres) {
        // New rows continue after the copied ids.
        s.query("SELECT setval(pg_get_serial_sequence('" + table.name +
                "', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM " + table.name);
      }
      ++report.tables;
    }
  });
  return report;
}

}  // namespace korvel::cloud
