// Portal sign-in sessions (table portal_sessions), found by the digest of the cookie's random
// id; the id itself is never stored. Any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

struct SessionRecord {
  std::int64_t user_id = 0;
  double created_epoch = 0.0;
  double last_seen_epoch = 0.0;
  // The password was right; the one-time code is still owed.
  bool second_factor_pending = false;
};

void add_session(Database& db, const std::string& digest, const SessionRecord& session);
std::optional<SessionRecord> find_session(Database& db, const std::string& digest);
void touch_session(Database& db, const std::string& digest, double seen_epoch);
// False when the session is gone or no longer waits for its code.
bool complete_second_factor(Database& db, const std::string& digest, double seen_epoch);
void end_session(Database& db, const std::string& digest);
// Sessions idle since before `idle_before` or begun before `begun_before`.
std::int64_t drop_stale_sessions(Database& db, double idle_before, double begun_before);

}  // namespace korvel::cloud::storage
