// The hosted-database subset under /rest/v1/{table}: key check, filtered select and
// insert/upsert, answering errors in the {code, details, hint, message} shape clients of
// such a service expect. Called from request threads; state lives in the database only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/cloud/reply.h"
#include "services/cloud/service.h"

namespace korvel::cloud {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

Reply rest_error(int status, std::string_view code, std::string_view message,
                 const core::Json& details = nullptr, const core::Json& hint = nullptr);

// nullopt when `apikey` is the configured publishable key and `authorization` is
// "Bearer " followed by it; otherwise the 401 answer.
std::optional<Reply> check_publishable_key(const Service& service, std::string_view apikey,
                                           std::string_view authorization);

// GET: `select=` and `column=eq.value` filters; reads must name one client_key.
Reply rest_select(const Service& service, std::string_view table, const QueryParams& params);

// POST of one object or an array: plain insert (409 on a unique-key conflict) or, with
// `Prefer: resolution=merge-duplicates` (or ignore-duplicates), an upsert on the table's
// unique key; `on_conflict=` must name exactly that key. All rows or none are stored.
Reply rest_insert(const Service& service, std::string_view table, const QueryParams& params,
                  std::string_view prefer, std::string_view body);

// Equal-time comparison for secrets.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace korvel::cloud
