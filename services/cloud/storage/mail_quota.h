// Outgoing mail per client (table mail_sent): at most MAIL_LIMIT_PER_HOUR in any hour.
// Any thread may call.
#pragma once

#include <string>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

inline constexpr int MAIL_LIMIT_PER_HOUR = 6;
inline constexpr double MAIL_WINDOW_SECONDS = 3600.0;

// Counts one mail for the client unless the limit is reached (then false, nothing written).
bool take_mail_allowance(DbSession& session, const std::string& client_key, double now);
// Gives back an allowance taken at `now` for a mail that could not be written.
void return_mail_allowance(Database& db, const std::string& client_key, double now);

}  // namespace korvel::cloud::storage
