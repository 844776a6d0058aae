// The hosted-database subset's one error shape, {code, details, hint, message}, as clients of
// such a service expect it. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/json_text.h"
#include "services/cloud/runtime/reply.h"

namespace korvel::cloud::api::rest {

inline runtime::Reply rest_error(int status, std::string_view code, std::string_view message,
                                 const core::Json& details = nullptr,
                                 const core::Json& hint = nullptr) {
  core::Json body = core::Json::object();
  body["code"] = std::string(code);
  body["details"] = details;
  body["hint"] = hint;
  body["message"] = std::string(message);
  return runtime::json_reply(status, body);
}

}  // namespace korvel::cloud::api::rest
