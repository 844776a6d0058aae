#include "services/cloud/storage/enrolments.h"

#include "core/timestamp.h"
#include "services/cloud/storage/batch.h"
#include "services/cloud/storage/client_lock.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/credentials.h"

namespace korvel::cloud::storage {

namespace {

bool same_text(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::int64_t count(DbSession& s, const std::string& sql, const std::vector<store::Value>& params) {
  return whole_of(s.query(sql, params).at(0).at(0));
}

EnrolmentOutcome decide(DbSession& s, const core::Clock& clock, const EnrolmentRequest& r,
                        double now) {
  const auto expected = enrolment_secret_hash(s, r.client_key);
  // Compared even when the client is unknown, so the time does not tell which.
  const bool matches = same_text(r.secret_hash, expected.value_or(std::string(64, '-')));
  if (!expected || !matches) return EnrolmentOutcome::refused;
  const double window_start = now - kEnrolmentWindowSeconds;
  s.run("DELETE FROM enrolment_attempts WHERE client_key = ? AND attempted_epoch <= ?",
        {r.client_key, window_start});
  const auto recent = s.query(
      "SELECT COUNT(*), COALESCE(SUM(new_machine), 0) FROM enrolment_attempts WHERE "
      "client_key = ?",
      {r.client_key});
  if (whole_of(recent[0][0]) >= kEnrolmentAttemptsPerHour) return EnrolmentOutcome::rate_limited;
  const MachineState state = machine_state(s, r.client_key, r.machine_id);
  const bool is_new = state == MachineState::unknown;
  s.run(
      "INSERT INTO enrolment_attempts (client_key, attempted_epoch, new_machine) VALUES (?, ?, "
      "?)",
      {r.client_key, now, std::int64_t{is_new ? 1 : 0}});
  if (state == MachineState::revoked) return EnrolmentOutcome::refused;
  const std::string at = core::utc_timestamp(clock);
  if (is_new) {
    if (whole_of(recent[0][1]) >= kNewMachinesPerHour) return EnrolmentOutcome::rate_limited;
    if (count(s, "SELECT COUNT(*) FROM machines WHERE client_key = ?", {r.client_key}) >=
        kMaxMachinesPerClient) {
      return EnrolmentOutcome::machine_limit;
    }
  } else if (count(s, "SELECT COUNT(*) FROM machine_keys WHERE client_key = ? AND machine_id = ?",
                   {r.client_key, r.machine_id}) > 0) {
    // A running machine keeps its key until the consultant admits the newcomer.
    const auto admitted = s.query(
        "SELECT admitted_at FROM pending_enrolments WHERE client_key = ? AND machine_id = ?",
        {r.client_key, r.machine_id});
    if (admitted.empty() || is_null(admitted[0][0])) {
      s.run(
          "INSERT INTO pending_enrolments (client_key, machine_id, requested_at) VALUES (?, ?, "
          "?) ON CONFLICT (client_key, machine_id) DO UPDATE SET requested_at = "
          "excluded.requested_at",
          {r.client_key, r.machine_id, at});
      return EnrolmentOutcome::pending;
    }
  }
  s.run("DELETE FROM pending_enrolments WHERE client_key = ? AND machine_id = ?",
        {r.client_key, r.machine_id});
  admit_enrolled_machine(s, clock, r.client_key, r.machine_id);
  store_machine_key(s, clock, r.client_key, r.machine_id, r.key_hash);
  return EnrolmentOutcome::enrolled;
}

}  // namespace

EnrolmentOutcome enrol(Database& db, const core::Clock& clock, const EnrolmentRequest& request,
                       double now) {
  EnrolmentOutcome outcome = EnrolmentOutcome::refused;
  db.write([&](DbSession& s) {
    lock_client(s, request.client_key);
    outcome = decide(s, clock, request, now);  // a retried transaction decides afresh
  });
  return outcome;
}

bool admit_pending(Database& db, const core::Clock& clock, const std::string& client_key,
                   const std::string& machine_id) {
  bool found = false;
  db.write([&](DbSession& s) {
    lock_client(s, client_key);
    found = s.run(
                "UPDATE pending_enrolments SET admitted_at = ? WHERE client_key = ? AND "
                "machine_id = ?",
                {core::utc_timestamp(clock), client_key, machine_id}) > 0;
  });
  return found;
}

std::vector<PendingEnrolment> pending_enrolments(Database& db,
                                                 const std::vector<std::string>& keys) {
  std::vector<PendingEnrolment> out;
  if (keys.empty()) return out;
  const KeyBatch b = key_batch(keys);
  for (const auto& r :
       db.query("SELECT client_key, machine_id, requested_at, admitted_at FROM pending_enrolments "
                "WHERE client_key IN " +
                    b.in + " ORDER BY client_key, machine_id",
                b.params)) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), store::value_text(r[2]),
                   is_null(r[3]) ? std::string() : store::value_text(r[3])});
  }
  return out;
}

}  // namespace korvel::cloud::storage
