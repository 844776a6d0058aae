// The portal's people (tables portal_users, portal_user_clients, portal_api_tokens): e-mail
// address, Argon2id password hash, administrator flag, optional one-time-code secret with the
// last step used, the engagements each may see, and personal API tokens kept as digests.
// Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/database.h"

namespace korvel::cloud::storage {

struct UserRecord {
  std::int64_t id = 0;
  std::string email;
  std::string password_hash;
  bool administrator = false;
  // The one-time-code key (base32), sealed with the server's secrets key; a database written
  // before sealing holds it in clear until the server seals it. Empty when the factor is off.
  std::string totp_secret;
  std::optional<std::int64_t> totp_last_step;
  std::string created_at;
};

// Which clients a reader sees: every one, or those granted to one user.
struct ClientScope {
  bool every_client = false;
  std::int64_t user_id = 0;
};

// False when the address is taken.
bool add_user(Database& db, const std::string& email, const std::string& password_hash,
              const std::string& created_at);
std::optional<UserRecord> find_user(Database& db, const std::string& email);
std::optional<UserRecord> find_user(Database& db, std::int64_t id);
std::vector<UserRecord> list_users(Database& db);
// Also ends every session of the user. False for an unknown address.
bool set_password_hash(Database& db, const std::string& email, const std::string& password_hash);
// The user with their grants, sessions and tokens. False for an unknown address.
bool remove_user(Database& db, const std::string& email);
// Replaces the user's grants. False for an unknown address.
bool set_access(Database& db, const std::string& email, bool administrator,
                const std::vector<std::string>& client_keys);
std::vector<std::string> granted_clients(Database& db, std::int64_t user_id);
// An empty secret turns the second factor off. False for an unknown address.
bool set_totp_secret(Database& db, const std::string& email, const std::string& secret);
// Records `step` as used unless it is not later than the last one used (also when another
// request used it a moment ago): false means the code was replayed.
bool use_totp_step(Database& db, std::int64_t user_id, std::int64_t step);
// Replaces the stored key `was` by `now` (the same key sealed), keeping the last used step;
// false when the user's key changed meanwhile.
bool reseal_totp_secret(Database& db, std::int64_t user_id, const std::string& was,
                        const std::string& now);

// The clients `scope` sees, one page in key order, and how many there are.
std::vector<ClientRecord> visible_clients_page(Database& db, const ClientScope& scope,
                                               std::size_t offset, std::size_t limit);
std::int64_t count_visible_clients(Database& db, const ClientScope& scope);
bool client_visible(Database& db, const ClientScope& scope, const std::string& client_key);

// Personal API tokens, by the digest of the token (the token itself is never stored).
void add_api_token(Database& db, std::int64_t user_id, const std::string& token_digest,
                   const std::string& label, const std::string& created_at);
// The owner of the token, noting when it was last used; nullopt for an unknown digest.
std::optional<std::int64_t> api_token_user(Database& db, const std::string& token_digest,
                                           const std::string& used_at);
struct ApiTokenRecord {
  std::string label;
  std::string created_at;
  std::string last_used_at;
};
std::vector<ApiTokenRecord> api_tokens_of(Database& db, std::int64_t user_id);
// How many tokens of the user carried `label` (every one when `label` is empty).
std::int64_t revoke_api_tokens(Database& db, std::int64_t user_id, const std::string& label);

}  // namespace korvel::cloud::storage
