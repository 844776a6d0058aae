#include "services/cloud/api/caller.h"

#include <optional>

#include "services/cloud/api/request_body.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/refused_pushes.h"

namespace korvel::cloud::api {

using runtime::error_reply;

std::variant<Caller, runtime::Reply> admitted_machine(const runtime::Service& service,
                                                      std::string_view body) {
  const auto named = peek_top_level_strings(body, {"client_key", "machine_id"});
  if (!named) return error_reply(400, "bad_json", "The body must be one JSON object.");
  const auto member = [&](const char* name) -> std::optional<std::string> {
    auto it = named->find(name);
    if (it == named->end()) return std::nullopt;
    return it->second;
  };
  const auto client_key = member("client_key");
  const auto machine_id = member("machine_id");
  if (!client_key || !machine_id) {
    return error_reply(400, "bad_request", "client_key and machine_id must be strings.");
  }
  if (storage::machine_state(service.db, *client_key, *machine_id) !=
      storage::MachineState::admitted) {
    service.log.warning(
        "push refused: machine not registered, revoked or its session lapsed "
        "(client " +
        runtime::one_line(*client_key) + ")");
    storage::record_refused_push(service.db, service.clock, *client_key, *machine_id);
    return error_reply(403, "auth_failed",
                       "This machine is not registered for this client or its access was revoked.");
  }
  return Caller{*client_key, *machine_id};
}

}  // namespace korvel::cloud::api
