// Outgoing mail (table mail_sent): at most MAIL_LIMIT_PER_HOUR in any hour per client, machine
// and purpose, so neither one machine nor one kind of mail uses up another's, and at most
// MAIL_CLIENT_LIMIT_PER_HOUR per client and purpose, so many machines do not multiply the mail.
// Any thread may call.
#pragma once

#include <string>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

inline constexpr int MAIL_LIMIT_PER_HOUR = 6;
inline constexpr int MAIL_CLIENT_LIMIT_PER_HOUR = 20;
inline constexpr double MAIL_WINDOW_SECONDS = 3600.0;

inline constexpr const char* kMailRefreshLink = "refresh_link";
inline constexpr const char* kMailUpdateNotice = "update_notice";

// Whose budget a mail is counted against.
struct MailBudget {
  std::string client_key;
  std::string machine_id;  // empty: the client's own (mail not for one machine)
  std::string purpose;
};

// Counts one mail unless the limit is reached (then false, nothing written).
bool take_mail_allowance(DbSession& session, const MailBudget& budget, double now);
// Gives back an allowance taken at `now` for a mail that could not be written.
void return_mail_allowance(Database& db, const MailBudget& budget, double now);

}  // namespace korvel::cloud::storage
