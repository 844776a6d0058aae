#include "services/cloud/storage/mail_quota.h"

namespace korvel::cloud::storage {

bool take_mail_allowance(DbSession& session, const std::string& client_key, double now) {
  // Serialises the count per client: concurrent requests must not both see room for one.
  session.run("UPDATE clients SET client_key = client_key WHERE client_key = ?", {client_key});
  const auto rows =
      session.query("SELECT COUNT(*) FROM mail_sent WHERE client_key = ? AND sent_epoch > ?",
                    {client_key, now - MAIL_WINDOW_SECONDS});
  const auto* n = std::get_if<std::int64_t>(&rows[0][0]);
  if (n && *n >= MAIL_LIMIT_PER_HOUR) return false;
  session.run("DELETE FROM mail_sent WHERE client_key = ? AND sent_epoch <= ?",
              {client_key, now - MAIL_WINDOW_SECONDS});
  session.run("INSERT INTO mail_sent (client_key, sent_epoch) VALUES (?, ?)", {client_key, now});
  return true;
}

void return_mail_allowance(Database& db, const std::string& client_key, double now) {
  db.write([&](DbSession& s) {
    s.run("DELETE FROM mail_sent WHERE client_key = ? AND sent_epoch = ?", {client_key, now});
  });
}

}  // namespace korvel::cloud::storage
