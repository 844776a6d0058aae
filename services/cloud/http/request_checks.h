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

// Bodies must come whole, uncompressed, with one length and as application/json, so the size
// limit holds for every request and no web page can post to the server without a preflight;
// the Host must be the public URL's host or loopback (421 otherwise), so a name rebound to
// this address reaches nothing. The refusal (its connection closed) for a request that does
// not pass, checked before the body is read.
std::optional<runtime::Reply> refuse_before_body(const httplib::Request& req,
                                                 const std::string& public_url);
// The host name of a Host header or URL authority, lower-case, without port or brackets.
std::string host_name(std::string_view authority);
// True when a browser's POST comes from a page of `public_url` itself (Origin, else Referer).
bool same_origin(const httplib::Request& req, const std::string& public_url);

void apply(const runtime::Reply& reply, httplib::Response& res);
api::rest::QueryParams query_params(const httplib::Request& req);

}  // namespace korvel::cloud::http
