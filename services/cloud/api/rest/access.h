// Who may use /rest/v1/: the caller shows the configured publishable key in both the apikey
// and the Authorization header. Request threads call.
#pragma once

#include <optional>
#include <string_view>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api::rest {

// nullopt when `apikey` is the configured publishable key and `authorization` is
// "Bearer " followed by it; otherwise the 401 answer.
std::optional<runtime::Reply> check_publishable_key(const runtime::Service& service,
                                                    std::string_view apikey,
                                                    std::string_view authorization);

// Equal-time comparison for secrets.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace korvel::cloud::api::rest
