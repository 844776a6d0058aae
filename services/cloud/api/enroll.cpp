#include "services/cloud/api/enroll.h"

#include "services/cloud/api/caller.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/api/rest/access.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/retention.h"

namespace korvel::cloud::api {

namespace {

enum class Enrolled { refused, revoked, done };

// Checks the secret and binds the new key hash to the machine, in one transaction.
Enrolled enrol_machine(const runtime::Service& service, const std::string& client_key,
                       const std::string& machine_id, const std::string& secret,
                       const std::string& key_hash) {
  Enrolled result = Enrolled::refused;
  const std::string offered = secret_hash(secret);
  service.db.write([&](storage::DbSession& s) {
    result = Enrolled::refused;  // a retried transaction decides afresh
    s.serialize_on("enrol:" + client_key);
    const auto expected = storage::enrolment_secret_hash(s, client_key);
    // Compared even when the client is unknown, so the time does not tell which.
    const bool matches = rest::same_secret(offered, expected.value_or(std::string(64, '-')));
    if (!expected || !matches) return;
    if (storage::machine_state(s, client_key, machine_id) == storage::MachineState::revoked) {
      result = Enrolled::revoked;
      return;
    }
    storage::admit_enrolled_machine(s, service.clock, client_key, machine_id);
    storage::store_machine_key(s, service.clock, client_key, machine_id, key_hash);
    result = Enrolled::done;
  });
  return result;
}

}  // namespace

runtime::Reply enroll(const runtime::Service& service, std::string_view body) {
  const auto named = peek_top_level_strings(body, {"client_key", "machine_id", "enrolment_secret"});
  if (!named) return runtime::error_reply(400, "bad_json", "The body must be one JSON object.");
  const auto member = [&](const char* name) {
    auto it = named->find(name);
    return it == named->end() ? std::string() : it->second;
  };
  const std::string client_key = member("client_key");
  const std::string machine_id = member("machine_id");
  const std::string secret = member("enrolment_secret");
  if (client_key.empty() || machine_id.empty() || secret.empty()) {
    return runtime::error_reply(400, "bad_request",
                                "client_key, machine_id and enrolment_secret must be strings.");
  }
  // A closed engagement admits no new machine; its refusal is the unknown caller's, so the
  // closure is told only to machines that prove themselves.
  const bool bounded = bounded_identifier(client_key) && bounded_identifier(machine_id) &&
                       secret.size() <= kMaxIdentifierChars &&
                       !storage::engagement_closed(service.db, client_key);
  const std::string key = new_secret();
  const Enrolled outcome =
      bounded ? enrol_machine(service, client_key, machine_id, secret, secret_hash(key))
              : Enrolled::refused;
  if (outcome != Enrolled::done) {
    std::string line = "enrolment refused: secret, client or machine not accepted";
    if (bounded) line += " (client " + runtime::one_line(client_key) + ")";
    service.log.warning(line);
    return unknown_caller_reply();
  }
  storage::record_credential_change(service.db, service.clock, client_key, machine_id,
                                    storage::CredentialChange::enrolled);
  service.log.info("enrolment: machine " + runtime::one_line(machine_id) + " of client " +
                   runtime::one_line(client_key) + " enrolled");
  core::Json answer = core::Json::object();
  answer["ok"] = true;
  answer["machine_key"] = key;
  return runtime::json_reply(200, answer);
}

}  // namespace korvel::cloud::api
