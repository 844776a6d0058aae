// A client's fleet on its page and in its JSON: rows and app minutes per machine, their totals
// over the machines, and the applications with the most minutes over all of them. Pure; any
// thread.
#pragma once

#include <string>

#include "core/json_text.h"
#include "services/cloud/portal/read_model.h"

namespace korvel::cloud::portal {

// {"machines": [{"machine_id", "rows": {KIND: N}, "app_minutes"}], "totals": {"machines",
//  "rows": {KIND: N}, "app_minutes", "top_apps": [{"app_name", "minutes", "machines"}]}}
core::Json fleet_json(const ClientPortal& client);
// The same as an HTML section.
std::string fleet_html(const ClientPortal& client);

}  // namespace korvel::cloud::portal
