// Portal passwords: the rule a new password must meet, and Argon2id hashes through libsodium.
// Any thread may call; a hash costs about 19 MiB and a few tens of milliseconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::cloud::accounts {

inline constexpr std::size_t MIN_PASSWORD_CHARACTERS = 12;

// Why `password` may not be used, or nothing when it may (counted in characters, not bytes).
std::optional<std::string> password_problem(std::string_view password);

// A self-describing Argon2id string (algorithm, parameters, salt, hash). Throws
// std::runtime_error when the library cannot allocate its memory.
std::string hash_password(std::string_view password);

// Constant-time in the hash; false for a malformed stored string.
bool password_matches(const std::string& stored_hash, std::string_view password);

}  // namespace korvel::cloud::accounts
