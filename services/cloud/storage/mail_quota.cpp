#include "services/cloud/storage/mail_quota.h"

namespace korvel::cloud::storage {

bool take_mail_allowance(DbSession& session, const MailBudget& budget, double now) {
  // Serialises the count per client: concurrent requests must not both see room for one.
  session.run("UPDATE clients SET client_key = client_key WHERE client_key = ?",
              {budget.client_key});
  const auto rows = session.query(
      "SELECT COUNT(*), COALESCE(SUM(CASE WHEN machine_id = ? THEN 1 ELSE 0 END), 0) FROM "
      "mail_sent WHERE client_key = ? AND purpose = ? AND sent_epoch > ?",
      {budget.machine_id, budget.client_key, budget.purpose, now - MAIL_WINDOW_SECONDS});
  const auto* client_n = std::get_if<std::int64_t>(&rows[0][0]);
  const auto* machine_n = std::get_if<std::int64_t>(&rows[0][1]);
  if (client_n && *client_n >= MAIL_CLIENT_LIMIT_PER_HOUR) return false;
  if (machine_n && *machine_n >= MAIL_LIMIT_PER_HOUR) return false;
  session.run("DELETE FROM mail_sent WHERE client_key = ? AND sent_epoch <= ?",
              {budget.client_key, now - MAIL_WINDOW_SECONDS});
  session.run(
      "INSERT INTO mail_sent (client_key, sent_epoch, machine_id, purpose) VALUES (?, ?, ?, ?)",
      {budget.client_key, now, budget.machine_id, budget.purpose});
  return true;
}

void return_mail_allowance(Database& db, const MailBudget& budget, double now) {
  db.write([&](DbSession& s) {
    s.run(
        "DELETE FROM mail_sent WHERE client_key = ? AND machine_id = ? AND purpose = ? AND "
        "sent_epoch = ?",
        {budget.client_key, budget.machine_id, budget.purpose, now});
  });
}

}  // namespace korvel::cloud::storage
