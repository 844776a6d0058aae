// The stand-in server's own SQLite file: its tables, its settings and the client registry
// (client keys, their machines, the consultant's runtime switches). Any thread may call;
// every function opens its own connection, and writes go through write_transaction.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "store/db.h"

namespace korvel::cloud {

// Creates every table and index the server uses (idempotent).
void create_cloud_schema(const std::string& db_path);

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT on a fresh connection. Writers of this process
// queue on one mutex first, so two request threads never wait on each other's file lock;
// other processes (admin commands) are covered by SQLite's busy wait.
void write_transaction(const std::string& db_path,
                       const std::function<void(store::Connection&)>& body);

// Server settings (publishable key, release manifest, admin e-mail).
inline constexpr const char* kPublishableKeySetting = "publishable_key";
inline constexpr const char* kReleaseManifestSetting = "release_manifest";
inline constexpr const char* kAdminEmailSetting = "admin_email";

std::optional<std::string> get_setting(const std::string& db_path, const std::string& name);
void set_setting(const std::string& db_path, const std::string& name, const std::string& value);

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
};

enum class MachineState { unknown, admitted, revoked };

// Client keys, machine ids, names and addresses: non-empty, at most 200 characters, no
// control characters. Returns the reason when `value` is not acceptable.
std::optional<std::string> check_identifier(const std::string& what, const std::string& value);

// Registers the client (updating name and e-mail when given) and its machines; a listed
// machine that was revoked is admitted again.
void add_client(const std::string& db_path, const core::Clock& clock, const std::string& client_key,
                const std::optional<std::string>& display_name,
                const std::optional<std::string>& email,
                const std::vector<std::string>& machine_ids);
// False when the client has no such machine.
bool revoke_machine(const std::string& db_path, const core::Clock& clock,
                    const std::string& client_key, const std::string& machine_id);
// False when the client has no such machine. Used by the claimed refresh link.
bool readmit_machine(store::Connection& conn, const std::string& client_key,
                     const std::string& machine_id);

MachineState machine_state(const std::string& db_path, const std::string& client_key,
                           const std::string& machine_id);
std::optional<ClientRecord> find_client(const std::string& db_path, const std::string& client_key);
std::vector<ClientRecord> list_clients(const std::string& db_path);
std::vector<MachineRecord> list_machines(const std::string& db_path, const std::string& client_key);

// The consultant's switches for one client, served read-only as table client_runtime.
// `audit_mode` empty clears the value (the client then keeps its own).
void set_runtime(const std::string& db_path, const core::Clock& clock,
                 const std::string& client_key, const std::optional<bool>& pipeline_enabled,
                 const std::optional<std::string>& audit_mode);

}  // namespace korvel::cloud
