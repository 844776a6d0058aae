// Random secrets handed to a person once (session ids, API tokens, one-time-code keys) and the
// digests the server keeps instead of them. Any thread may call.
#pragma once

#include <string>
#include <string_view>

namespace korvel::cloud::accounts {

// 256 random bits from the system's secure source, as 64 lower-case hex digits.
std::string new_secret_token();
// `bytes` random bytes, raw (a one-time-code key).
std::string random_bytes(std::size_t bytes);
// SHA-256 of the token as lower-case hex: what is stored and looked up.
std::string secret_digest(std::string_view token);
// A digest bound to a purpose, so one secret can derive another (the form token of a session)
// without the stored digest giving it away.
std::string derived_secret(std::string_view purpose, std::string_view token);
// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace korvel::cloud::accounts
