// What the consultant's portal shows, read through the storage units: per client its machines
// (last accepted push, refused pushes, refresh links), the last sync record, update notices,
// daily trend points added up over a client's machines and each machine's own, and pattern
// groups. One loader per part; every loader covers one page of
// clients with one statement, and per-client sums, maxima and rankings are computed by the
// database, so the cost follows the page, not the size of the data. Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/database.h"
#include "services/cloud/storage/enrolments.h"
#include "services/cloud/storage/pushed_rows.h"
#include "services/cloud/storage/retention.h"
#include "services/cloud/storage/users.h"

namespace korvel::cloud::portal {

using storage::ClientRecord;
using storage::Database;
using storage::MachineState;

inline constexpr std::size_t kPortalClientsPerPage = 25;
// Trend charts cover at most this many of the latest days of an engagement.
inline constexpr std::size_t kTrendDaysShown = 366;
inline constexpr std::size_t kTopAppsCharted = 3;
inline constexpr std::size_t kTopUsageShown = 5;
inline constexpr std::size_t kNoticesShown = 5;
inline constexpr std::size_t kPatternGroupsShown = 20;

enum class RefreshLinkState { none, pending, expired, used };

struct PortalMachine {
  std::string machine_id;
  MachineState state = MachineState::unknown;  // unknown: not registered, only refused
  std::string added_at;
  std::string revoked_at;
  std::optional<double> last_push;  // epoch seconds of the last accepted push
  std::int64_t pushes = 0;
  std::int64_t nights = 0;  // distinct dates it pushed on (a night's push is several requests)
  std::int64_t refused = 0;
  std::optional<double> last_refused;
  RefreshLinkState refresh = RefreshLinkState::none;
  std::optional<double> refresh_requested;  // epoch seconds of the latest request
};

struct SyncRecord {
  std::string synced_at;  // as stored
  std::optional<double> synced_epoch;
  std::optional<bool> success;
  std::string error;
  std::vector<std::string> failed_datasets;
  std::optional<std::int64_t> duration_ms;
  std::vector<std::string> tables;
};

struct UpdateNotice {
  std::string latest_version;
  std::string current_version;
  std::string notified_at;
};

// One date's daily aggregates, of one machine or added up over the client's machines.
struct TrendDay {
  std::string date;  // "YYYY-MM-DD" as pushed
  std::optional<double> switches;
  std::optional<double> copies;
  double focus_minutes = 0;          // app_minutes added up
  std::int64_t machines = 0;         // machines that pushed this date
  core::Json app_minutes = nullptr;  // application to minutes, or null
};

struct MachineDays {
  std::string machine_id;
  std::vector<TrendDay> days;  // oldest first
};

// Something each machine has its own of: its profile row, its latest sync record.
template <typename T>
struct OfMachine {
  std::string machine_id;
  T value;
};

struct AppTrend {
  std::string app;
  double total_minutes = 0;
  std::vector<std::optional<double>> minutes;  // aligned with ClientPortal::days
};

struct PatternGroup {
  std::string type;
  std::int64_t count = 0;
  std::optional<double> max_confidence;
  std::optional<double> mean_confidence;
};

struct ClientPortal {
  ClientRecord client;
  std::optional<bool> pipeline_enabled;  // nullopt: the consultant never set it
  std::string audit_mode;
  bool accepts_unenrolled = false;          // pushes taken from machines without a machine key
  std::optional<storage::Closure> closure;  // set once the engagement was closed
  std::vector<PortalMachine> machines;
  std::optional<SyncRecord> last_sync;
  std::vector<UpdateNotice> notices;  // newest first
  core::Json profile;                 // the latest pushed "clients" row, or null
  std::vector<TrendDay> days;         // oldest first, added up over the machines
  std::vector<AppTrend> top_apps;     // most minutes first
  std::vector<PatternGroup> patterns;
  // The pushed app_usage rows with the most minutes: {app_name, minutes}.
  std::vector<std::pair<std::string, std::optional<double>>> top_usage;
  // The client page only: stored rows per machine and kind, and apps summed over machines.
  std::vector<storage::MachineKindRows> fleet_rows;
  std::vector<storage::FleetApp> fleet_apps;
  std::vector<storage::PendingEnrolment> pending;  // enrolments waiting for the consultant
  // Added after the fields above so that their readers stay as they were.
  std::int64_t nights = 0;                      // distinct dates any machine pushed on
  std::vector<OfMachine<core::Json>> profiles;  // each machine's "clients" row, by machine
  std::vector<MachineDays> machine_days;        // by machine
  // The client page only.
  std::vector<OfMachine<SyncRecord>> machine_syncs;        // each machine's latest sync record
  std::vector<storage::PatternGroupRow> machine_patterns;  // by machine
};

struct PortalPage {
  std::int64_t total_clients = 0;
  std::size_t page = 1;  // counts from 1, clamped to the last page
  std::size_t pages = 1;
  std::vector<ClientPortal> clients;
};

// One page of clients in key order with everything the overview shows.
// `now` (epoch seconds) decides whether a refresh link is still pending.
// `scope` names the clients the reader may see.
PortalPage gather_portal_page(Database& db, double now, std::size_t page,
                              std::size_t per_page = kPortalClientsPerPage,
                              const storage::ClientScope& scope = {true, 0});
// The same for one client; nullopt when no such client is registered.
std::optional<ClientPortal> gather_client(Database& db, double now, const std::string& client_key);

// One page of a client's stored rows for the per-client page and its JSON.
struct RowPage {
  std::int64_t total = 0;
  std::size_t page = 1;
  std::size_t pages = 1;
  std::vector<core::Json> rows;
};
inline constexpr std::size_t kPortalRowsPerPage = 50;
// `list` is one of client_lists() (lists.h). Throws std::invalid_argument for any other name.
RowPage client_rows(Database& db, const std::string& client_key, const std::string& list,
                    std::size_t page, std::size_t per_page = kPortalRowsPerPage);

// A stored timestamp as epoch seconds (text without a zone is taken as UTC, as the server
// writes); nullopt when it is not a timestamp.
std::optional<double> stored_epoch(const std::string& text);

}  // namespace korvel::cloud::portal
