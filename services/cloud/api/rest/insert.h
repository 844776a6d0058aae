// POST /rest/v1/{table} of one object or an array: plain insert (409 on a unique-key conflict)
// or, with `Prefer: resolution=merge-duplicates` (or ignore-duplicates), an upsert on the
// table's unique key; `on_conflict=` must name exactly that key. All rows or none are stored.
// Request threads call; state lives in the database only.
#pragma once

#include <string_view>

#include "services/cloud/api/rest/tables.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api::rest {

// Writes only rows of the caller's client; rows of per-machine tables carry the caller's machine.
runtime::Reply rest_insert(const runtime::Service& service, const RestIdentity& caller,
                           std::string_view table, const QueryParams& params,
                           std::string_view prefer, std::string_view body);

}  // namespace korvel::cloud::api::rest
