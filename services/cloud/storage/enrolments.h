// Enrolment of a client's machines (with tables machine_keys, machines, pending_enrolments and
// enrolment_attempts): a machine trades the enrolment secret for its own key, but never takes
// the place of a machine that holds a key; such an enrolment waits until the consultant admits
// it. New machines and attempts are capped per client. Any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// At most this many machines (registered and waiting) per client.
inline constexpr std::int64_t kMaxMachinesPerClient = 200;
// In any hour, per client: new machines enrolled, and enrolments that showed the right secret.
inline constexpr std::int64_t kNewMachinesPerHour = 30;
inline constexpr std::int64_t kEnrolmentAttemptsPerHour = 60;
inline constexpr double kEnrolmentWindowSeconds = 3600.0;

enum class EnrolmentOutcome {
  refused,       // wrong or rotated secret, unknown client, revoked machine
  enrolled,      // the new key is bound to the machine
  pending,       // the machine id holds a key: the consultant must admit this enrolment
  rate_limited,  // too many attempts or new machines this hour
  machine_limit  // the client has kMaxMachinesPerClient machines
};

struct EnrolmentRequest {
  std::string client_key;
  std::string machine_id;
  std::string secret_hash;  // of the secret offered
  std::string key_hash;     // of the key to issue
};

// Decides and applies the enrolment in one transaction under the client's lock. `now` is the
// never-backwards wall clock in epoch seconds.
EnrolmentOutcome enrol(Database& db, const core::Clock& clock, const EnrolmentRequest& request,
                       double now);

// The consultant lets the machine's waiting enrolment in: its next enrolment replaces the key
// the machine id held. False when no enrolment of that machine waits.
bool admit_pending(Database& db, const core::Clock& clock, const std::string& client_key,
                   const std::string& machine_id);

struct PendingEnrolment {
  std::string client_key;
  std::string machine_id;
  std::string requested_at;
  std::string admitted_at;  // empty until admitted
};
std::vector<PendingEnrolment> pending_enrolments(Database& db,
                                                 const std::vector<std::string>& keys);

}  // namespace korvel::cloud::storage
