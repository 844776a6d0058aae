#include "services/cloud/storage/clients.h"

#include <utility>

#include "core/timestamp.h"
#include "core/utf8.h"
#include "services/cloud/storage/batch.h"
#include "services/cloud/storage/client_lock.h"
#include "services/cloud/storage/credentials.h"

namespace korvel::cloud::storage {

std::optional<std::string> check_identifier(const std::string& what, const std::string& value) {
  if (value.empty()) return what + " is empty";
  const std::u32string cps = core::decode_utf8(value);
  if (cps.size() > 200) return what + " is longer than 200 characters";
  for (char32_t cp : cps) {
    if (cp < 0x20 || cp == 0x7f || cp == 0xfffd) {
      return what + " holds a control character or invalid UTF-8";
    }
  }
  return std::nullopt;
}

namespace {

// Blocks of punctuation, symbols, separators, controls, private use and emoji: nothing of
// them is a letter or digit of a PC's name.
constexpr std::pair<char32_t, char32_t> kNotNameRanges[] = {
    {0x80, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},       {0x2000, 0x2BFF},
    {0x2E00, 0x2E7F}, {0x3000, 0x303F}, {0xD800, 0xF8FF},   {0xFE00, 0xFE6F},
    {0xFEFF, 0xFEFF}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},
    {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FAFF}, {0xE0000, 0x10FFFF},
};

}  // namespace

bool machine_name_character(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == ' ' || cp == '.' || cp == '-' || cp == '_';
  }
  for (const auto& [low, high] : kNotNameRanges) {
    if (cp >= low && cp <= high) return false;
  }
  return true;
}

bool valid_machine_name(const std::string& machine_id) {
  if (machine_id.empty() || machine_id.size() > kMaxMachineNameChars * 4) return false;
  const std::u32string cps = core::decode_utf8(machine_id);
  if (cps.empty() || cps.size() > kMaxMachineNameChars) return false;
  for (char32_t cp : cps) {
    if (!machine_name_character(cp)) return false;
  }
  return true;
}

void add_client(Database& db, const core::Clock& clock, const std::string& client_key,
                const std::optional<std::string>& display_name,
                const std::optional<std::string>& email,
                const std::vector<std::string>& machine_ids) {
  const std::string now = core::utc_timestamp(clock);
  db.write([&](DbSession& s) {
    lock_client(s, client_key);
    s.run(
        "INSERT INTO clients (client_key, display_name, email, created_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (client_key) DO NOTHING",
        {client_key, display_name ? store::Value{*display_name} : store::Value{},
         email ? store::Value{*email} : store::Value{}, now});
    if (display_name) {
      s.run("UPDATE clients SET display_name = ? WHERE client_key = ?",
            {*display_name, client_key});
    }
    if (email) s.run("UPDATE clients SET email = ? WHERE client_key = ?", {*email, client_key});
    for (const auto& machine : machine_ids) {
      s.run(
          "INSERT INTO machines (client_key, machine_id, revoked, added_at) VALUES (?, ?, 0, ?) "
          "ON CONFLICT (client_key, machine_id) DO UPDATE SET revoked = 0, revoked_at = NULL, "
          "lapsed = 0",
          {client_key, machine, now});
    }
  });
}

void admit_enrolled_machine(DbSession& session, const core::Clock& clock,
                            const std::string& client_key, const std::string& machine_id) {
  session.run(
      "INSERT INTO machines (client_key, machine_id, revoked, added_at) VALUES (?, ?, 0, ?) "
      "ON CONFLICT (client_key, machine_id) DO NOTHING",
      {client_key, machine_id, core::utc_timestamp(clock)});
}

bool revoke_machine(Database& db, const core::Clock& clock, const std::string& client_key,
                    const std::string& machine_id) {
  bool found = false;
  db.write([&](DbSession& s) {
    lock_client(s, client_key);
    found = s.run(
                "UPDATE machines SET revoked = 1, revoked_at = ? WHERE client_key = ? AND "
                "machine_id = ?",
                {core::utc_timestamp(clock), client_key, machine_id}) > 0;
    delete_machine_key(s, client_key, machine_id);
  });
  return found;
}

bool lapse_machine(Database& db, const std::string& client_key, const std::string& machine_id) {
  bool found = false;
  db.write([&](DbSession& s) {
    lock_client(s, client_key);
    found = s.run("UPDATE machines SET lapsed = 1 WHERE client_key = ? AND machine_id = ?",
                  {client_key, machine_id}) > 0;
  });
  return found;
}

bool readmit_machine(DbSession& session, const std::string& client_key,
                     const std::string& machine_id) {
  return session.run(
             "UPDATE machines SET lapsed = 0 WHERE client_key = ? AND machine_id = ? AND "
             "revoked = 0",
             {client_key, machine_id}) > 0;
}

namespace {

constexpr const char* kMachineState =
    "SELECT revoked, lapsed FROM machines WHERE client_key = ? AND machine_id = ?";

MachineState state_of_row(const std::vector<store::Row>& rows) {
  if (rows.empty()) return MachineState::unknown;
  return state_of_cells(rows[0][0], rows[0][1]);
}

MachineRecord machine_from_row(const store::Row& row, std::size_t at) {
  const auto* revoked = std::get_if<std::int64_t>(&row[at + 1]);
  const auto* lapsed = std::get_if<std::int64_t>(&row[at + 4]);
  return {store::value_text(row[at]), revoked && *revoked != 0, store::value_text(row[at + 2]),
          store::value_text(row[at + 3]), lapsed && *lapsed != 0};
}

}  // namespace

MachineState machine_state(Database& db, const std::string& client_key,
                           const std::string& machine_id) {
  return state_of_row(db.query(kMachineState, {client_key, machine_id}));
}

MachineState machine_state(DbSession& session, const std::string& client_key,
                           const std::string& machine_id) {
  return state_of_row(session.query(kMachineState, {client_key, machine_id}));
}

MachineState state_of_cells(const store::Value& revoked, const store::Value& lapsed) {
  if (std::holds_alternative<std::monostate>(revoked)) return MachineState::unknown;
  const auto* revoked_flag = std::get_if<std::int64_t>(&revoked);
  const auto* lapsed_flag = std::get_if<std::int64_t>(&lapsed);
  if (!revoked_flag || *revoked_flag != 0) return MachineState::revoked;
  return lapsed_flag && *lapsed_flag != 0 ? MachineState::lapsed : MachineState::admitted;
}

MachineState state_of(const MachineRecord& machine) {
  if (machine.revoked) return MachineState::revoked;
  return machine.lapsed ? MachineState::lapsed : MachineState::admitted;
}

namespace {

ClientRecord client_from_row(const store::Row& row) {
  return {store::value_text(row[0]), store::value_text(row[1]), store::value_text(row[2]),
          store::value_text(row[3])};
}

}  // namespace

std::optional<ClientRecord> find_client(Database& db, const std::string& client_key) {
  auto rows = db.query(
      "SELECT client_key, display_name, email, created_at FROM clients WHERE client_key = ?",
      {client_key});
  if (rows.empty()) return std::nullopt;
  return client_from_row(rows[0]);
}

std::vector<ClientRecord> list_clients(Database& db) {
  std::vector<ClientRecord> out;
  for (const auto& row :
       db.query("SELECT client_key, display_name, email, created_at FROM clients ORDER BY "
                "client_key")) {
    out.push_back(client_from_row(row));
  }
  return out;
}

std::vector<ClientRecord> list_clients_page(Database& db, std::size_t offset, std::size_t limit) {
  std::vector<ClientRecord> out;
  for (const auto& row :
       db.query("SELECT client_key, display_name, email, created_at FROM "
                "clients ORDER BY client_key LIMIT ? OFFSET ?",
                {static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset)})) {
    out.push_back(client_from_row(row));
  }
  return out;
}

std::int64_t count_clients(Database& db) {
  const auto rows = db.query("SELECT COUNT(*) FROM clients");
  const auto* n = std::get_if<std::int64_t>(&rows[0][0]);
  return n ? *n : 0;
}

std::vector<MachineRecord> list_machines(Database& db, const std::string& client_key) {
  std::vector<MachineRecord> out;
  for (const auto& row : db.query("SELECT machine_id, revoked, added_at, revoked_at, lapsed FROM "
                                  "machines WHERE client_key = ? ORDER BY machine_id",
                                  {client_key})) {
    out.push_back(machine_from_row(row, 0));
  }
  return out;
}

std::vector<ClientMachine> machines_of(Database& db, const std::vector<std::string>& keys) {
  const KeyBatch b = key_batch(keys);
  std::vector<ClientMachine> out;
  for (const auto& row :
       db.query("SELECT client_key, machine_id, revoked, added_at, revoked_at, lapsed FROM "
                "machines WHERE client_key IN " +
                    b.in + " ORDER BY client_key, machine_id",
                b.params)) {
    out.push_back({store::value_text(row[0]), machine_from_row(row, 1)});
  }
  return out;
}

}  // namespace korvel::cloud::storage
