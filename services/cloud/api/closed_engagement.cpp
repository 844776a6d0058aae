#include "services/cloud/api/closed_engagement.h"

#include "services/cloud/api/caller.h"
#include "services/cloud/runtime/outbox.h"

namespace korvel::cloud::api {

runtime::Reply closed_engagement_reply() {
  return runtime::error_reply(403, "engagement_closed",
                              "This engagement has ended and the consultant accepts no more data "
                              "from this computer. Please contact your consultant.");
}

std::optional<runtime::Reply> refuse_if_closed(const runtime::Service& service,
                                               const Caller& caller, std::string_view endpoint) {
  if (!caller.closed) return std::nullopt;
  service.log.warning(std::string(endpoint) + " refused: the engagement of client " +
                      runtime::one_line(caller.client_key) + " is closed");
  return closed_engagement_reply();
}

runtime::Reply refusal_after_check(const runtime::Service& service, const std::string& client_key,
                                   storage::Standing standing, std::string_view endpoint) {
  if (standing == storage::Standing::closed) {
    service.log.warning(std::string(endpoint) + " refused: the engagement of client " +
                        runtime::one_line(client_key) + " is closed");
    return closed_engagement_reply();
  }
  service.log.warning(std::string(endpoint) + " refused: the caller was removed meanwhile");
  return unknown_caller_reply();
}

}  // namespace korvel::cloud::api
