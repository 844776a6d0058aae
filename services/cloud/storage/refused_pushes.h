// Pushes the server refused (table refused_pushes), counted per machine of a registered client
// for the portal's warnings. Any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

// Distinct unregistered machines whose refused pushes are kept per client; past it only
// known machines are counted, so a stranger cannot grow the table without bound.
inline constexpr std::int64_t kRefusedMachinesKept = 20;

// Counts a push refused for `machine_id` of a registered client (see kRefusedMachinesKept).
void record_refused_push(Database& db, const core::Clock& clock, const std::string& client_key,
                         const std::string& machine_id);

struct RefusedPushes {
  std::string client_key;
  std::string machine_id;
  std::int64_t count = 0;
  std::string last_refused_at;
};
std::vector<RefusedPushes> refused_pushes(Database& db, const std::vector<std::string>& keys);

}  // namespace korvel::cloud::storage
