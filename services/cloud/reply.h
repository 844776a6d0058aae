// What a route answers, independent of the HTTP library, so handlers can be tested directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace korvel::cloud {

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
               {{"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
                {"Cache-Control", "no-store"},
                {"Referrer-Policy", "no-referrer"}}};
}

}  // namespace korvel::cloud
