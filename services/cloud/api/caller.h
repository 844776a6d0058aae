// Who is calling, read before the body is parsed: an unknown caller costs a scan of the text,
// not the memory of its document. Every endpoint that acts for a machine starts here.
// Request threads call; state lives in the database.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api {

struct Caller {
  std::string client_key;
  std::string machine_id;
};

// The machine named by the body's client_key and machine_id, when it is admitted; otherwise
// the refusal (400 for a body that names none, 403 auth_failed for a machine that is not
// registered, revoked or lapsed; that refusal is counted for the portal).
std::variant<Caller, runtime::Reply> admitted_machine(const runtime::Service& service,
                                                      std::string_view body);

}  // namespace korvel::cloud::api
