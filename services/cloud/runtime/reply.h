// What a route answers, independent of the HTTP library, so handlers can be tested directly:
// the reply itself and the one shape of a refusal, {"ok": false, "error", "message"}, that the
// consultancy endpoints, the portal's JSON and the server's own refusals share.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace korvel::cloud::runtime {

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline Reply json_reply(int status, const core::Json& body) {
  return Reply{status, "application/json", core::dumps(body), {}};
}

inline Reply html_reply(int status, std::string html) {
  return Reply{status,
               "text/html; charset=utf-8",
               std::move(html),
               {{"Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
                {"Cache-Control", "no-store"},
                {"Referrer-Policy", "no-referrer"}}};
}

// {"ok": false, "error": error, "message": message}
inline Reply error_reply(int status, std::string_view error, std::string_view message) {
  core::Json body = core::Json::object();
  body["ok"] = false;
  body["error"] = std::string(error);
  body["message"] = std::string(message);
  return json_reply(status, body);
}

}  // namespace korvel::cloud::runtime
