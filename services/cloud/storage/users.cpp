#include "services/cloud/storage/users.h"

#include "services/cloud/storage/batch.h"

namespace korvel::cloud::storage {

namespace {

constexpr const char* kUserColumns =
    "SELECT id, email, password_hash, administrator, totp_secret, totp_last_step, created_at "
    "FROM portal_users ";

UserRecord user_from_row(const store::Row& r) {
  UserRecord u;
  u.id = whole_of(r[0]);
  u.email = store::value_text(r[1]);
  u.password_hash = store::value_text(r[2]);
  u.administrator = whole_of(r[3]) != 0;
  u.totp_secret = store::value_text(r[4]);
  if (!is_null(r[5])) u.totp_last_step = whole_of(r[5]);
  u.created_at = store::value_text(r[6]);
  return u;
}

std::optional<std::int64_t> user_id(DbSession& s, const std::string& email) {
  const auto rows = s.query("SELECT id FROM portal_users WHERE email = ?", {email});
  if (rows.empty()) return std::nullopt;
  return whole_of(rows[0][0]);
}

ClientRecord client_of(const store::Row& row) {
  return {store::value_text(row[0]), store::value_text(row[1]), store::value_text(row[2]),
          store::value_text(row[3])};
}

}  // namespace

bool add_user(Database& db, const std::string& email, const std::string& password_hash,
              const std::string& created_at) {
  bool added = false;
  db.write([&](DbSession& s) {
    s.serialize_on("portal_users");
    added = false;
    if (user_id(s, email)) return;
    s.run(
        "INSERT INTO portal_users (email, password_hash, administrator, created_at) "
        "VALUES (?, ?, 0, ?)",
        {email, password_hash, created_at});
    added = true;
  });
  return added;
}

std::optional<UserRecord> find_user(Database& db, const std::string& email) {
  const auto rows = db.query(std::string(kUserColumns) + "WHERE email = ?", {email});
  if (rows.empty()) return std::nullopt;
  return user_from_row(rows[0]);
}

std::optional<UserRecord> find_user(Database& db, std::int64_t id) {
  const auto rows = db.query(std::string(kUserColumns) + "WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return user_from_row(rows[0]);
}

std::vector<UserRecord> list_users(Database& db) {
  std::vector<UserRecord> out;
  for (const auto& r : db.query(std::string(kUserColumns) + "ORDER BY email")) {
    out.push_back(user_from_row(r));
  }
  return out;
}

bool set_password_hash(Database& db, const std::string& email, const std::string& password_hash) {
  bool found = false;
  db.write([&](DbSession& s) {
    const auto id = user_id(s, email);
    found = id.has_value();
    if (!found) return;
    s.run("UPDATE portal_users SET password_hash = ? WHERE id = ?", {password_hash, *id});
    s.run("DELETE FROM portal_sessions WHERE user_id = ?", {*id});
  });
  return found;
}

bool remove_user(Database& db, const std::string& email) {
  bool found = false;
  db.write([&](DbSession& s) {
    const auto id = user_id(s, email);
    found = id.has_value();
    if (!found) return;
    for (const char* table : {"portal_sessions", "portal_api_tokens", "portal_user_clients"}) {
      s.run(std::string("DELETE FROM ") + table + " WHERE user_id = ?", {*id});
    }
    s.run("DELETE FROM portal_users WHERE id = ?", {*id});
  });
  return found;
}

bool set_access(Database& db, const std::string& email, bool administrator,
                const std::vector<std::string>& client_keys) {
  bool found = false;
  db.write([&](DbSession& s) {
    const auto id = user_id(s, email);
    found = id.has_value();
    if (!found) return;
    s.run("UPDATE portal_users SET administrator = ? WHERE id = ?",
          {std::int64_t{administrator ? 1 : 0}, *id});
    s.run("DELETE FROM portal_user_clients WHERE user_id = ?", {*id});
    for (const auto& key : client_keys) {
      s.run(
          "INSERT INTO portal_user_clients (user_id, client_key) VALUES (?, ?) "
          "ON CONFLICT DO NOTHING",
          {*id, key});
    }
  });
  return found;
}

std::vector<std::string> granted_clients(Database& db, std::int64_t user_id) {
  std::vector<std::string> out;
  for (const auto& r :
       db.query("SELECT client_key FROM portal_user_clients WHERE user_id = ? ORDER BY client_key",
                {user_id})) {
    out.push_back(store::value_text(r[0]));
  }
  return out;
}

bool set_totp_secret(Database& db, const std::string& email, const std::string& secret) {
  bool found = false;
  db.write([&](DbSession& s) {
    found = s.run("UPDATE portal_users SET totp_secret = ?, totp_last_step = NULL WHERE email = ?",
                  {secret.empty() ? store::Value{} : store::Value{secret}, email}) > 0;
  });
  return found;
}

bool reseal_totp_secret(Database& db, std::int64_t user_id, const std::string& was,
                        const std::string& now) {
  bool done = false;
  db.write([&](DbSession& s) {
    done = s.run("UPDATE portal_users SET totp_secret = ? WHERE id = ? AND totp_secret = ?",
                 {now, user_id, was}) > 0;
  });
  return done;
}

bool use_totp_step(Database& db, std::int64_t user_id, std::int64_t step) {
  bool used = false;
  db.write([&](DbSession& s) {
    // One statement names the state it read, so two requests with one code cannot both win.
    used = s.run(
               "UPDATE portal_users SET totp_last_step = ? WHERE id = ? AND "
               "(totp_last_step IS NULL OR totp_last_step < ?)",
               {step, user_id, step}) > 0;
  });
  return used;
}

std::vector<ClientRecord> visible_clients_page(Database& db, const ClientScope& scope,
                                               std::size_t offset, std::size_t limit) {
  const auto lim = static_cast<std::int64_t>(limit);
  const auto off = static_cast<std::int64_t>(offset);
  const auto rows =
      scope.every_client
          ? db.query(
                "SELECT client_key, display_name, email, created_at FROM clients ORDER BY "
                "client_key LIMIT ? OFFSET ?",
                {lim, off})
          : db.query(
                "SELECT c.client_key, c.display_name, c.email, c.created_at FROM clients c "
                "JOIN portal_user_clients g ON g.client_key = c.client_key WHERE g.user_id = ? "
                "ORDER BY c.client_key LIMIT ? OFFSET ?",
                {scope.user_id, lim, off});
  std::vector<ClientRecord> out;
  for (const auto& r : rows) out.push_back(client_of(r));
  return out;
}

std::int64_t count_visible_clients(Database& db, const ClientScope& scope) {
  const auto rows = scope.every_client
                        ? db.query("SELECT COUNT(*) FROM clients")
                        : db.query(
                              "SELECT COUNT(*) FROM clients c JOIN portal_user_clients g ON "
                              "g.client_key = c.client_key WHERE g.user_id = ?",
                              {scope.user_id});
  return whole_of(rows[0][0]);
}

bool client_visible(Database& db, const ClientScope& scope, const std::string& client_key) {
  if (scope.every_client) return true;
  return !db.query("SELECT 1 FROM portal_user_clients WHERE user_id = ? AND client_key = ?",
                   {scope.user_id, client_key})
              .empty();
}

void add_api_token(Database& db, std::int64_t user_id, const std::string& token_digest,
                   const std::string& label, const std::string& created_at) {
  db.write([&](DbSession& s) {
    s.run(
        "INSERT INTO portal_api_tokens (token_digest, user_id, label, created_at) "
        "VALUES (?, ?, ?, ?)",
        {token_digest, user_id, label, created_at});
  });
}

std::optional<std::int64_t> api_token_user(Database& db, const std::string& token_digest,
                                           const std::string& used_at) {
  const auto rows =
      db.query("SELECT user_id FROM portal_api_tokens WHERE token_digest = ?", {token_digest});
  if (rows.empty()) return std::nullopt;
  db.write([&](DbSession& s) {
    s.run("UPDATE portal_api_tokens SET last_used_at = ? WHERE token_digest = ?",
          {used_at, token_digest});
  });
  return whole_of(rows[0][0]);
}

std::vector<ApiTokenRecord> api_tokens_of(Database& db, std::int64_t user_id) {
  std::vector<ApiTokenRecord> out;
  for (const auto& r :
       db.query("SELECT label, created_at, last_used_at FROM portal_api_tokens WHERE user_id = ? "
                "ORDER BY created_at, label",
                {user_id})) {
    out.push_back({store::value_text(r[0]), store::value_text(r[1]), store::value_text(r[2])});
  }
  return out;
}

std::int64_t revoke_api_tokens(Database& db, std::int64_t user_id, const std::string& label) {
  std::int64_t n = 0;
  db.write([&](DbSession& s) {
    n = label.empty() ? s.run("DELETE FROM portal_api_tokens WHERE user_id = ?", {user_id})
                      : s.run("DELETE FROM portal_api_tokens WHERE user_id = ? AND label = ?",
                              {user_id, label});
  });
  return n;
}

}  // namespace korvel::cloud::storage
