// The hosted tables as a request names them: tables and columns looked up by name, with the
// answers for names that do not exist. Definitions live in storage/hosted_tables.h. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/storage/hosted_tables.h"

namespace korvel::cloud::api::rest {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct SelectedColumn {
  std::string name;
  storage::ColumnType type;
};

// A column of the table by name, `id` included; nullopt for another name.
std::optional<SelectedColumn> lookup(const storage::RestTable& table, std::string_view name);
// `id` and then every column of the table.
std::vector<SelectedColumn> every_column(const storage::RestTable& table);

runtime::Reply unknown_table(std::string_view table);
runtime::Reply unknown_column(const storage::RestTable& table, std::string_view name);

// "a, b ,c" as {"a", "b", "c"}; empty items are kept.
std::vector<std::string> split_list(std::string_view text);

}  // namespace korvel::cloud::api::rest
