#include "services/cloud/api/caller.h"

#include <optional>

#include "core/utf8.h"
#include "platform/sha256.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/runtime/random_token.h"
#include "services/cloud/storage/client_lock.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/refused_pushes.h"

namespace korvel::cloud::api {

using runtime::error_reply;

runtime::Reply unknown_caller_reply() {
  return error_reply(403, "auth_failed",
                     "This computer is not enrolled for this client or its access was revoked. "
                     "Please contact your consultant.");
}

std::string secret_hash(std::string_view secret) { return platform::sha256_hex(secret); }

std::string new_secret() { return runtime::random_token(32); }

bool bounded_identifier(std::string_view value) {
  // Bytes first: a megabyte of text is refused without decoding it.
  if (value.empty() || value.size() > kMaxIdentifierChars * 4) return false;
  return !storage::check_identifier("id", std::string(value));
}

namespace {

runtime::Reply refuse(const runtime::Service& service, const Claimed& claimed,
                      std::string_view endpoint) {
  // Only identifiers that could exist reach the log; the refusal itself says nothing more.
  std::string line = std::string(endpoint) + " refused: caller not recognised";
  if (bounded_identifier(claimed.client_key)) {
    line += " (client " + runtime::one_line(claimed.client_key) + ")";
  }
  service.log.warning(line);
  return unknown_caller_reply();
}

bool state_allows(storage::MachineState state, Admission admission) {
  if (state == storage::MachineState::admitted) return true;
  return state == storage::MachineState::lapsed && admission == Admission::admitted_or_lapsed;
}

}  // namespace

std::variant<Caller, runtime::Reply> identify_machine(const runtime::Service& service,
                                                      const Claimed& claimed,
                                                      std::string_view machine_key,
                                                      Admission admission,
                                                      std::string_view endpoint) {
  if (!bounded_identifier(claimed.client_key) ||
      (claimed.names_machine && !bounded_identifier(claimed.machine_id))) {
    return refuse(service, claimed, endpoint);
  }
  if (machine_key.empty()) {
    // Unenrolled: only for a client whose consultant allowed it, and only a machine admitted
    // with add-client when the request names one.
    const auto open = storage::unenrolled_standing(service.db, claimed.client_key,
                                                   claimed.names_machine ? claimed.machine_id : "");
    if (!open.accepted) return refuse(service, claimed, endpoint);
    if (!claimed.names_machine) return Caller{claimed.client_key, "", false, open.closed};
    if (state_allows(open.state, admission)) {
      return Caller{claimed.client_key, claimed.machine_id, false, open.closed};
    }
    if (open.state != storage::MachineState::unknown) {
      storage::record_refused_push(service.db, service.clock, claimed.client_key,
                                   claimed.machine_id);
    }
    return refuse(service, claimed, endpoint);
  }
  // The key's machine, its state and its engagement in one read.
  const auto held = storage::key_standing(service.db, secret_hash(machine_key));
  const bool bound = held && rest::same_secret(held->client_key, claimed.client_key) &&
                     (!claimed.names_machine || held->machine_id == claimed.machine_id);
  if (!bound) return refuse(service, claimed, endpoint);
  if (state_allows(held->state, admission)) {
    return Caller{held->client_key, held->machine_id, true, held->closed};
  }
  // The client's own machine, refused by its state: the portal shows its rejected pushes.
  storage::record_refused_push(service.db, service.clock, held->client_key, held->machine_id);
  return refuse(service, claimed, endpoint);
}

std::variant<Caller, runtime::Reply> admitted_machine(const runtime::Service& service,
                                                      std::string_view body,
                                                      std::string_view machine_key) {
  const auto named = peek_top_level_strings(body, {"client_key", "machine_id"});
  if (!named) return error_reply(400, "bad_json", "The body must be one JSON object.");
  const auto client_key = named->find("client_key");
  const auto machine_id = named->find("machine_id");
  if (client_key == named->end() || machine_id == named->end()) {
    return error_reply(400, "bad_request", "client_key and machine_id must be strings.");
  }
  return identify_machine(service, {client_key->second, machine_id->second, true}, machine_key,
                          Admission::admitted, "push");
}

}  // namespace korvel::cloud::api
