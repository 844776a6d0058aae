#include "services/cloud/api/rest/tables.h"

#include "core/utf8.h"
#include "services/cloud/api/rest/error.h"

namespace korvel::cloud::api::rest {

std::optional<SelectedColumn> lookup(const storage::RestTable& table, std::string_view name) {
  if (name == "id") return SelectedColumn{"id", storage::ColumnType::integer};
  if (const auto* column = storage::find_column(table, name)) {
    return SelectedColumn{std::string(column->name), column->type};
  }
  return std::nullopt;
}

std::vector<SelectedColumn> every_column(const storage::RestTable& table) {
  std::vector<SelectedColumn> out{{"id", storage::ColumnType::integer}};
  for (const auto& c : table.columns) out.push_back({std::string(c.name), c.type});
  return out;
}

runtime::Reply unknown_table(std::string_view table) {
  return rest_error(
      404, "PGRST205",
      "Could not find the table 'public." + std::string(table) + "' in the schema cache");
}

runtime::Reply unknown_column(const storage::RestTable& table, std::string_view name) {
  return rest_error(
      400, "42703",
      "column " + std::string(table.name) + "." + std::string(name) + " does not exist");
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

}  // namespace korvel::cloud::api::rest
