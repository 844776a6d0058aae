// Time-based one-time codes for the portal's optional second factor: six digits over 30 s
// steps with HMAC-SHA-1, as authenticator apps expect, one step of drift either way, and no
// code accepted twice. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::cloud::accounts {

inline constexpr std::int64_t TOTP_STEP_SECONDS = 30;

// Base32 without padding (RFC 4648 alphabet), as enrolment URIs carry secrets.
std::string base32_encode(std::string_view bytes);
std::optional<std::string> base32_decode(std::string_view text);

// The code of `secret` for the step holding `unix_seconds`, with leading zeros.
std::string totp_code(std::string_view secret, std::int64_t unix_seconds);
std::string totp_code_at_step(std::string_view secret, std::int64_t step);

// The step whose code `code` is, within one step of `unix_seconds`, and later than
// `last_used_step` (a used code, or an older one, is refused); nothing when none matches.
std::optional<std::int64_t> accepted_totp_step(std::string_view secret, std::string_view code,
                                               std::int64_t unix_seconds,
                                               std::optional<std::int64_t> last_used_step);

// otpauth://totp/… for an authenticator app, label and issuer percent-encoded.
std::string totp_enrolment_uri(std::string_view issuer, std::string_view account,
                               std::string_view secret);

}  // namespace korvel::cloud::accounts
