// Secrets the server must read back (one-time-code keys) are stored sealed with a key kept in
// a file outside the database, so that a copy or dump of the database alone does not give
// them away. Any thread may call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::cloud::accounts {

inline constexpr const char* SECRETS_KEY_VARIABLE = "KORVEL_CLOUD_SECRETS_KEY";

// Where the key lives: KORVEL_CLOUD_SECRETS_KEY when set, else secrets.key beside the SQLite
// database file, or in the current folder for a database server (`database_file` empty), as
// the outbox.
std::filesystem::path secrets_key_path(std::string_view database_file);

// The 32-byte key in the file (64 hex digits). With `create`, a missing file is made first, for
// its owner alone. Throws std::runtime_error naming the file, never its content.
std::string load_secrets_key(const std::filesystem::path& file, bool create);

// "sealed-v1:" and the hex of a random nonce and the authenticated ciphertext.
std::string seal(std::string_view plain, const std::string& key);
bool is_sealed(std::string_view stored);
// The plain text; nullopt when the stored text is not sealed with this key or was altered.
std::optional<std::string> unseal(std::string_view stored, const std::string& key);

}  // namespace korvel::cloud::accounts
