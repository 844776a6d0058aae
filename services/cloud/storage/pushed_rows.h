// The datasets the agents push (tables pushed_rows and pushes): storing a push, ranking its
// rows, and every read of them (the admin's counts, the portal's profiles, trends, usage,
// pattern groups and pages of rows). Any thread may call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/client_lock.h"
#include "services/cloud/storage/database.h"
#include "vocabulary/upload_kinds.h"

namespace korvel::cloud::storage {

// The kinds a push may carry: the pushed upload kinds' wire names.
inline constexpr auto kDatasetKinds = vocabulary::pushed_kind_names();

// How a pushed row meets the rows already stored: appended, merged into the one row per client
// ("clients"), or merged into the one row per client and title ("recommendations").
enum class MergeRule { append, one_per_client, by_title };
MergeRule merge_rule(std::string_view kind);

struct Push {
  std::string client_key;
  std::string machine_id;
  std::string kind;
  bool delete_first = false;         // removes the client's rows of the kind first
  const core::Json* rows = nullptr;  // an array of objects; by_title rows carry a "title"
  std::string received_at;
  // When set, re-checked under the client's lock before anything is written (LostStanding).
  const Writer* writer = nullptr;
  // When set, recorded in the push's own transaction.
  const AuditRecord* audit = nullptr;
};
// Stores the push in one transaction and records it; returns how many rows it stored.
// delete_first and merges apply to the pushing machine's rows only.
std::int64_t store_push(Database& db, const Push& push);

// The value a stored row of `kind` is ranked by on the overview; nullopt for other kinds.
std::optional<double> ranking_value(const std::string& kind, const core::Json& row);
// Gives rows stored before the ranking column existed their value (schema creation).
void rank_unranked_rows(DbSession& session);

// Stored dataset rows of one kind for one client: the first `limit` by their ranking value
// (confidence for patterns, minutes for app usage) highest first, else in arrival order.
std::vector<core::Json> top_dataset_rows(Database& db, const std::string& client_key,
                                         const std::string& kind, std::size_t limit);
std::int64_t count_kind(Database& db, const std::string& client_key, const std::string& kind);
// One page of the client's rows of `kind` in the order the portal lists them.
std::vector<core::Json> kind_page(Database& db, const std::string& client_key,
                                  const std::string& kind, std::size_t offset, std::size_t limit);

struct PushRecord {
  std::string received_at;
  std::int64_t row_count = 0;
  bool delete_first = false;
  std::string machine_id;
};
std::optional<PushRecord> last_push(Database& db, const std::string& client_key,
                                    const std::string& kind);

// Reads over a page of clients (`keys`), one statement each.
struct MachinePushes {
  std::string client_key;
  std::string machine_id;
  std::string last_received_at;
  std::int64_t pushes = 0;
  std::int64_t nights = 0;  // distinct UTC dates it pushed on
};
std::vector<MachinePushes> pushes_per_machine(Database& db, const std::vector<std::string>& keys);

// One client's stored rows per machine and kind, with the app minutes of its app_usage rows.
struct MachineKindRows {
  std::string machine_id;
  std::string kind;
  std::int64_t rows = 0;
  double minutes = 0;
};
std::vector<MachineKindRows> rows_per_machine(Database& db, const std::string& client_key);
// The client's `limit` applications with the most minutes summed over its machines.
struct FleetApp {
  std::string app_name;
  double minutes = 0;
  std::int64_t machines = 0;
};
std::vector<FleetApp> fleet_top_apps(Database& db, const std::string& client_key,
                                     std::size_t limit);

struct ClientJson {
  std::string client_key;
  core::Json value;
  std::string machine_id;  // the machine the row came from, where the read says so
};
// The pushed "clients" row of each client's machines, each client's oldest pushed first.
std::vector<ClientJson> profiles(Database& db, const std::vector<std::string>& keys);
// The latest `limit` workflow_aggregates rows of each machine of each client, newest first per
// machine, each as the array [date, total_switches, clipboard_events, app_minutes].
std::vector<ClientJson> latest_aggregates(Database& db, const std::vector<std::string>& keys,
                                          std::size_t limit);
// The `limit` applications of each client with the most app_usage minutes summed over its
// machines, as [app_name, minutes].
std::vector<ClientJson> top_usage(Database& db, const std::vector<std::string>& keys,
                                  std::size_t limit);
// Distinct UTC dates each client pushed on, over all its machines.
struct ClientNights {
  std::string client_key;
  std::int64_t nights = 0;
};
std::vector<ClientNights> nights_per_client(Database& db, const std::vector<std::string>& keys);

struct PatternGroupRow {
  std::string client_key;
  std::string type;
  std::int64_t count = 0;
  std::optional<double> max_confidence;
  std::optional<double> mean_confidence;
  std::string machine_id;  // set by the per-machine read only
};
// Each client's patterns grouped by pattern_type, the `limit` with the highest confidence.
std::vector<PatternGroupRow> pattern_groups(Database& db, const std::vector<std::string>& keys,
                                            std::size_t limit);
// One client's patterns grouped by machine and pattern_type, by machine, then highest
// confidence first.
std::vector<PatternGroupRow> pattern_groups_per_machine(Database& db,
                                                        const std::string& client_key);

}  // namespace korvel::cloud::storage
