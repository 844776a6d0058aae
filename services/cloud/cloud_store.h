// The server's own tables, its settings and the client registry (client keys, their machines,
// the consultant's runtime switches), over the storage seam of database.h so the same calls
// serve an SQLite file or a shared PostgreSQL database. Any thread may call.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "services/cloud/database.h"

namespace korvel::cloud {

// Creates every table and index the server uses and adds columns that older files lack
// (idempotent; safe while another process does the same).
void create_cloud_schema(Database& db);

// Server settings (publishable key, release manifest, admin e-mail).
inline constexpr const char* kPublishableKeySetting = "publishable_key";
inline constexpr const char* kReleaseManifestSetting = "release_manifest";
inline constexpr const char* kAdminEmailSetting = "admin_email";
// The latest wall-clock time any request has seen (seconds since the epoch): expiry checks
// never use an earlier time, so setting the clock back revives nothing.
inline constexpr const char* kClockHighWaterSetting = "clock_high_water";

std::optional<std::string> get_setting(Database& db, const std::string& name);
void set_setting(Database& db, const std::string& name, const std::string& value);

// Wall time that never runs backwards inside this process: the wall clock, or the wall time
// of the first reading plus the monotonic time since, whichever is later. Any thread.
class SteadyWallClock {
 public:
  double now(const core::Clock& clock);

 private:
  std::mutex mutex_;
  bool anchored_ = false;
  double wall0_ = 0.0;
  double mono0_ = 0.0;
};

// max(now, the stored high-water mark), which carries the guarantee across processes and
// restarts; raises the mark inside `session`'s transaction.
double advance_wall_clock(DbSession& session, double now);
// The same without writing, for reads.
double effective_wall_clock(Database& db, double now);

struct ClientRecord {
  std::string client_key;
  std::string display_name;
  std::string email;
  std::string created_at;
};

struct MachineRecord {
  std::string machine_id;
  bool revoked = false;
  std::string added_at;
  std::string revoked_at;
  bool lapsed = false;
};

// admitted: pushes accepted. lapsed: its session ran out; pushes are refused until the
// e-mailed refresh link is opened. revoked: the consultant removed it; only add-client
// admits it again.
enum class MachineState { unknown, admitted, lapsed, revoked };

// Client keys, machine ids, names and addresses: non-empty, at most 200 characters, no
// control characters. Returns the reason when `value` is not acceptable.
std::optional<std::string> check_identifier(const std::string& what, const std::string& value);

// Registers the client (updating name and e-mail when given) and its machines; a listed
// machine that was revoked or lapsed is admitted again.
void add_client(Database& db, const core::Clock& clock, const std::string& client_key,
                const std::optional<std::string>& display_name,
                const std::optional<std::string>& email,
                const std::vector<std::string>& machine_ids);
// False when the client has no such machine.
bool revoke_machine(Database& db, const core::Clock& clock, const std::string& client_key,
                    const std::string& machine_id);
// Ends the machine's session without removing it: it must refresh through the e-mailed link.
// False when the client has no such machine.
bool lapse_machine(Database& db, const std::string& client_key, const std::string& machine_id);
// Admits a lapsed machine again; a revoked one stays revoked. False unless it is now admitted.
bool readmit_machine(DbSession& session, const std::string& client_key,
                     const std::string& machine_id);

MachineState machine_state(Database& db, const std::string& client_key,
                           const std::string& machine_id);
std::optional<ClientRecord> find_client(Database& db, const std::string& client_key);
std::vector<ClientRecord> list_clients(Database& db);
// One page of clients in key order, for the overview.
std::vector<ClientRecord> list_clients_page(Database& db, std::size_t offset, std::size_t limit);
std::int64_t count_clients(Database& db);
std::vector<MachineRecord> list_machines(Database& db, const std::string& client_key);

// The consultant's switches for one client, served read-only as table client_runtime.
// `audit_mode` empty clears the value (the client then keeps its own).
void set_runtime(Database& db, const core::Clock& clock, const std::string& client_key,
                 const std::optional<bool>& pipeline_enabled,
                 const std::optional<std::string>& audit_mode);

// Stored dataset rows of one kind for one client: the first `limit` by their ranking value
// (confidence for patterns, minutes for app usage) highest first, else in arrival order.
std::vector<core::Json> top_dataset_rows(Database& db, const std::string& client_key,
                                         const std::string& kind, std::size_t limit);
// The value a stored row of `kind` is ranked by on the overview; nullopt for other kinds.
std::optional<double> ranking_value(const std::string& kind, const core::Json& row);

// Outgoing mail per client: at most MAIL_LIMIT_PER_HOUR in any hour.
inline constexpr int MAIL_LIMIT_PER_HOUR = 6;
inline constexpr double MAIL_WINDOW_SECONDS = 3600.0;
// Counts one mail for the client unless the limit is reached (then false, nothing written).
bool take_mail_allowance(DbSession& session, const std::string& client_key, double now);
// Gives back an allowance taken at `now` for a mail that could not be written.
void return_mail_allowance(Database& db, const std::string& client_key, double now);

}  // namespace korvel::cloud
