// GET /rest/v1/{table}: `select=` and `column=eq.value` filters; reads must name one
// client_key. Request threads call; state lives in the database only.
#pragma once

#include <string_view>

#include "services/cloud/api/rest/tables.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api::rest {

// Reads only rows of `client_key`, the caller's client.
runtime::Reply rest_select(const runtime::Service& service, const std::string& client_key,
                           std::string_view table, const QueryParams& params);

}  // namespace korvel::cloud::api::rest
