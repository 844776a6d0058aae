// What every request must pass before it is routed, and the refusals the server itself sends:
// in the hosted-database shape under /rest/, as {"ok": false, ...} elsewhere. Request threads
// call.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "services/cloud/api/rest/tables.h"
#include "services/cloud/runtime/reply.h"

namespace korvel::cloud::http {

runtime::Reply refusal_for(const std::string& path, int status, std::string_view code,
                           std::string_view message);

// Bodies must come whole, uncompressed and with one length, so the size limit holds for
// every request: the refusal (its connection closed) for one that does not, checked before
// the body is read.
std::optional<runtime::Reply> refuse_before_body(const httplib::Request& req);

void apply(const runtime::Reply& reply, httplib::Response& res);
api::rest::QueryParams query_params(const httplib::Request& req);

}  // namespace korvel::cloud::http
