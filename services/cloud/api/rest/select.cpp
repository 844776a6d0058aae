#include "services/cloud/api/rest/select.h"

#include "services/cloud/api/rest/error.h"
#include "services/cloud/api/rest/filter.h"

namespace korvel::cloud::api::rest {

namespace {

// Adds the columns a `select=` value names; the refusal for a name that is not a column.
std::optional<runtime::Reply> add_selected(const storage::RestTable& table,
                                           const std::string& value,
                                           std::vector<SelectedColumn>& selected) {
  for (const auto& item : split_list(value)) {
    if (item == "*" || (item.empty() && value.empty())) {
      const auto all = every_column(table);
      selected.insert(selected.end(), all.begin(), all.end());
      continue;
    }
    auto column = lookup(table, item);
    if (!column) return unknown_column(table, item);
    selected.push_back(*column);
  }
  return std::nullopt;
}

core::Json read_rows(const runtime::Service& service, const storage::RestTable& table,
                     const std::vector<SelectedColumn>& selected, const Filter& filter) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < selected.size(); ++i) sql += (i ? ", " : "") + selected[i].name;
  sql += " FROM " + std::string(table.name) + filter.where + " ORDER BY id";
  core::Json out = core::Json::array();
  for (const auto& row : service.db.query(sql, filter.binds)) {
    core::Json object = core::Json::object();
    for (size_t i = 0; i < selected.size(); ++i) {
      object[selected[i].name] =
          storage::from_stored(selected[i].type, row[i], service.db.dialect());
    }
    out.push_back(std::move(object));
  }
  return out;
}

runtime::Reply foreign_client() {
  return rest_error(403, "42501",
                    "permission denied: reads must name this engagement's client with "
                    "client_key=eq.{key}");
}

}  // namespace

runtime::Reply rest_select(const runtime::Service& service, const std::string& client_key,
                           std::string_view table_name, const QueryParams& params) {
  const storage::RestTable* table = storage::find_rest_table(table_name);
  if (!table) return unknown_table(table_name);

  std::vector<SelectedColumn> selected;
  Filter filter;
  bool select_given = false;
  for (const auto& [name, value] : params) {
    if (name == "select") {
      if (select_given) return rest_error(400, "PGRST100", "select given more than once");
      select_given = true;
      if (auto refused = add_selected(*table, value, selected)) return *refused;
      continue;
    }
    auto column = lookup(*table, name);
    if (!column) return unknown_column(*table, name);
    // Row-level security: a read names the caller's own client and no other (another
    // operator is refused below like any filter's).
    if (name == "client_key" && value.rfind("eq.", 0) == 0 && value != "eq." + client_key) {
      return foreign_client();
    }
    if (auto refused = add_filter(filter, *column, value, service.db.dialect())) return *refused;
  }
  if (!filter.scoped) return foreign_client();
  if (selected.empty()) selected = every_column(*table);

  runtime::Reply reply = runtime::json_reply(200, read_rows(service, *table, selected, filter));
  reply.content_type = "application/json; charset=utf-8";
  return reply;
}

}  // namespace korvel::cloud::api::rest
