// `column=eq.value` filters of a select as a WHERE clause with bound values: typed per column,
// a loosely typed column matching the text or the number it spells. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/cloud/api/rest/tables.h"
#include "store/db.h"

namespace korvel::cloud::api::rest {

struct Filter {
  std::string where;  // "" or " WHERE ... AND ..."
  std::vector<store::Value> binds;
  bool scoped = false;  // names one client_key
};

// Adds `column=value` to the filter; the refusal when the value is not an eq. filter of the
// column's type.
std::optional<runtime::Reply> add_filter(Filter& filter, const SelectedColumn& column,
                                         const std::string& value, storage::Dialect dialect);

}  // namespace korvel::cloud::api::rest
