#include "services/cloud/storage/copy.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "services/cloud/storage/dialect.h"
#include "services/cloud/storage/hosted_tables.h"
#include "services/cloud/storage/schema.h"

namespace korvel::cloud::storage {

namespace {

struct CopiedTable {
  std::string name;
  std::vector<std::string> columns;
  bool has_id = false;
  // Indexes of loosely typed columns whose stored form differs between engines.
  std::vector<std::pair<size_t, const RestColumn*>> scalars;
  const RestTable* rest = nullptr;
};

std::vector<CopiedTable> copied_tables() {
  std::vector<CopiedTable> out;
  for (const auto& table : server_tables()) {
    out.push_back({table.table, {table.columns.begin(), table.columns.end()}, table.has_id, {}});
  }
  for (const auto& table : rest_tables()) {
    CopiedTable t{std::string(table.name), {"id"}, true, {}, &table};
    for (const auto& column : table.columns) {
      if (column.type == ColumnType::scalar) t.scalars.emplace_back(t.columns.size(), &column);
      t.columns.emplace_back(column.name);
    }
    if (table.per_machine) t.columns.emplace_back(kMachineColumn);
    out.push_back(std::move(t));
  }
  return out;
}

void require_empty_target(DbSession& s) {
  for (const char* guarded : {"clients", "pushed_rows", "sync_log"}) {
    const auto n = s.query(std::string("SELECT COUNT(*) FROM ") + guarded);
    if (n[0][0] != store::Value{std::int64_t{0}}) {
      throw std::runtime_error(std::string("the target already holds rows in ") + guarded +
                               "; copy into an empty database");
    }
  }
}

// Loosely typed values in the form the target engine keeps them.
void convert_scalars(const CopiedTable& table, store::Row& row, Dialect from, Dialect to) {
  for (const auto& [index, column] : table.scalars) {
    const core::Json value = from_stored(column->type, row[index], from);
    std::string error;
    auto converted = to_stored(*column, value, error, to, is_key_column(*table.rest, column->name));
    if (!converted) throw std::runtime_error(table.name + ": " + error);
    row[index] = std::move(*converted);
  }
}

std::int64_t copy_table(const CopiedTable& table, Database& source, DbSession& s, Dialect target) {
  std::string list;
  std::string marks;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    list += (i ? ", " : "") + table.columns[i];
    marks += i ? ", ?" : "?";
  }
  // Settings the target made for itself (its clock mark) give way to the copied ones.
  if (table.name == "cloud_settings") s.run("DELETE FROM cloud_settings");
  const std::string insert = "INSERT INTO " + table.name + " (" + list + ") VALUES (" + marks + ")";
  std::int64_t rows = 0;
  for (auto& row : source.query("SELECT " + list + " FROM " + table.name +
                                (table.has_id ? " ORDER BY id" : ""))) {
    convert_scalars(table, row, source.dialect(), target);
    s.run(insert, row);
    ++rows;
  }
  // New rows continue after the copied ids.
  if (table.has_id) continue_ids(s, table.name);
  return rows;
}

}  // namespace

CopyReport copy_database(Database& source, Database& target) {
  const auto tables = copied_tables();
  CopyReport report;
  target.write([&](DbSession& s) {
    report = CopyReport{};
    require_empty_target(s);
    for (const auto& table : tables) {
      report.rows += copy_table(table, source, s, target.dialect());
      ++report.tables;
    }
  });
  return report;
}

}  // namespace korvel::cloud::storage
