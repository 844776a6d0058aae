#include "services/cloud/api/enroll.h"

#include "core/timestamp.h"
#include "services/cloud/api/caller.h"
#include "services/cloud/api/request_body.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"
#include "services/cloud/storage/enrolments.h"
#include "services/cloud/storage/retention.h"

namespace korvel::cloud::api {

namespace {

using storage::EnrolmentOutcome;

runtime::Reply outcome_reply(EnrolmentOutcome outcome) {
  switch (outcome) {
    case EnrolmentOutcome::pending:
      return runtime::error_reply(409, "enrolment_pending",
                                  "This computer's name is already enrolled. Your consultant must "
                                  "admit this enrolment; it is then accepted at the next start.");
    case EnrolmentOutcome::rate_limited:
      return runtime::error_reply(429, "rate_limited",
                                  "Too many enrolments for this client; try again later.");
    case EnrolmentOutcome::machine_limit:
      return runtime::error_reply(403, "machine_limit",
                                  "This client has as many computers as it may enrol. Please "
                                  "contact your consultant.");
    case EnrolmentOutcome::refused:
    case EnrolmentOutcome::enrolled:
      break;
  }
  return unknown_caller_reply();
}

const char* outcome_text(EnrolmentOutcome outcome) {
  switch (outcome) {
    case EnrolmentOutcome::pending:
      return "enrolment waits for the consultant: the machine id holds a key";
    case EnrolmentOutcome::rate_limited:
      return "enrolment refused: too many enrolments this hour";
    case EnrolmentOutcome::machine_limit:
      return "enrolment refused: the client has its most machines";
    case EnrolmentOutcome::refused:
    case EnrolmentOutcome::enrolled:
      break;
  }
  return "enrolment refused: secret, client or machine not accepted";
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
  // closure is told only to machines that prove themselves. A new machine id outside the names
  // a PC can have is refused the same way (ids the consultant registered are the consultant's).
  const bool bounded = bounded_identifier(client_key) && bounded_identifier(machine_id) &&
                       secret.size() <= kMaxIdentifierChars &&
                       !storage::engagement_closed(service.db, client_key) &&
                       (storage::valid_machine_name(machine_id) ||
                        storage::machine_state(service.db, client_key, machine_id) !=
                            storage::MachineState::unknown);
  const std::string key = new_secret();
  EnrolmentOutcome outcome = EnrolmentOutcome::refused;
  if (bounded) {
    service.pause_point("enrol");
    outcome = storage::enrol(service.db, service.clock,
                             {client_key, machine_id, secret_hash(secret), secret_hash(key)},
                             service.wall_now());
  }
  if (outcome != EnrolmentOutcome::enrolled) {
    std::string line = outcome_text(outcome);
    if (bounded) line += " (client " + runtime::one_line(client_key) + ")";
    service.log.warning(line);
    if (outcome == EnrolmentOutcome::pending) {
      storage::record_audit(
          service.db,
          {0, core::utc_timestamp(service.clock), "machine " + machine_id, "enrolment_pending",
           client_key, "an enrolment under an id that holds a key waits for the consultant", ""});
    }
    return outcome_reply(outcome);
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
