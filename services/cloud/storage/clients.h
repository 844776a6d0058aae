// The client registry (tables clients and machines): client keys with their names and
// addresses, and the machines admitted to push for each. Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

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

// Machine ids an enrolment takes: 1 to kMaxMachineNameChars code points of letters (any
// script), digits, space, dot, dash and underscore; no line breaks, punctuation or symbols that
// could make the id read as a link or as words of the consultancy's own in a mail.
inline constexpr std::size_t kMaxMachineNameChars = 64;
bool valid_machine_name(const std::string& machine_id);
// One character such an id may hold.
bool machine_name_character(char32_t cp);

// Registers the client (updating name and e-mail when given) and its machines; a listed
// machine that was revoked or lapsed is admitted again.
void add_client(Database& db, const core::Clock& clock, const std::string& client_key,
                const std::optional<std::string>& display_name,
                const std::optional<std::string>& email,
                const std::vector<std::string>& machine_ids);
// Registers an enrolling machine as admitted, unless it is already registered (a lapsed one
// stays lapsed until its refresh link is opened).
void admit_enrolled_machine(DbSession& session, const core::Clock& clock,
                            const std::string& client_key, const std::string& machine_id);
// Marks the machine revoked and deletes its machine key. False when the client has no such
// machine.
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
MachineState machine_state(DbSession& session, const std::string& client_key,
                           const std::string& machine_id);
// The state of a registered machine.
MachineState state_of(const MachineRecord& machine);
// The state a machines row's `revoked` and `lapsed` cells give; unknown when `revoked` is NULL,
// as an outer join gives for a machine not registered.
MachineState state_of_cells(const store::Value& revoked, const store::Value& lapsed);

std::optional<ClientRecord> find_client(Database& db, const std::string& client_key);
std::vector<ClientRecord> list_clients(Database& db);
// One page of clients in key order, for the overview.
std::vector<ClientRecord> list_clients_page(Database& db, std::size_t offset, std::size_t limit);
std::int64_t count_clients(Database& db);
std::vector<MachineRecord> list_machines(Database& db, const std::string& client_key);

// The machines of every client in `keys`, by client key and machine id.
struct ClientMachine {
  std::string client_key;
  MachineRecord machine;
};
std::vector<ClientMachine> machines_of(Database& db, const std::vector<std::string>& keys);

}  // namespace korvel::cloud::storage
