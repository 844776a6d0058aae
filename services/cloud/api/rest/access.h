// Who may use /rest/v1/: the client whose publishable key the caller shows in both the apikey
// and the Authorization header, from one of its enrolled machines (X-Korvel-Machine-Key), or
// without a machine key when the consultant set the client to accept unenrolled machines.
// Every read and write is then held to that client's rows. Request threads call.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "services/cloud/api/rest/tables.h"
#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api::rest {

struct RestCaller {
  std::string apikey;
  std::string authorization;
  std::string machine_key;  // empty: none sent
};

// The caller's client (with its machine when it showed a machine key), or the one 403
// `auth_failed` every unknown caller gets, on api/ too.
std::variant<RestIdentity, runtime::Reply> rest_client(const runtime::Service& service,
                                                       const RestCaller& caller);

// Equal-time comparison for secrets.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace korvel::cloud::api::rest
