// A table's definition as the product creates it: name, CREATE TABLE text and the line its
// creator prints once that succeeded. Plain constant data; any thread.
#pragma once

#include <string_view>

namespace korvel::vocabulary {

struct TableSchema {
  std::string_view name;
  std::string_view create_sql;
  std::string_view ready_line;
};

// Whether `sql` creates exactly the table `name` (if missing): the check every record's schema
// passes at compile time, so a copied record that kept its old table name does not build.
constexpr bool creates_table(std::string_view sql, std::string_view name) {
  constexpr std::string_view kHead = "CREATE TABLE IF NOT EXISTS ";
  return sql.starts_with(kHead) && sql.substr(kHead.size()).starts_with(name) &&
         sql.substr(kHead.size() + name.size()).starts_with(" (") && sql.ends_with(")");
}

}  // namespace korvel::vocabulary
