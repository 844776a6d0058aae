#include "services/cloud/accounts/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include "src/core/percent_encode.h"

namespace korvel::cloud::accounts {
namespace {

constexpr char BASE32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int DIGITS = 6;

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string base32_encode(std::string_view bytes) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += BASE32[(buffer >> (bits - 5)) & 31u];
      bits -= 5;
    }
  }
  if (bits > 0) out += BASE32[(buffer << (5 - bits)) & 31u];
  return out;
}

std::optional<std::string> base32_decode(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    unsigned value;
    if (c >= 'A' && c <= 'Z') {
      value = static_cast<unsigned>(c - 'A');
    } else if (c >= '2' && c <= '7') {
      value = static_cast<unsigned>(c - '2' + 26);
    } else {
      return std::nullopt;
    }
    buffer = (buffer << 5) | value;
    bits += 5;
    if (bits >= 8) {
      out += static_cast<char>((buffer >> (bits - 8)) & 0xFFu);
      bits -= 8;
    }
  }
  return out;
}

std::string totp_code_at_step(std::string_view secret, std::int64_t step) {
  std::array<unsigned char, 8> counter{};
  auto value = static_cast<std::uint64_t>(step);
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFFu);
    value >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_size = 0;
  if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(),
            counter.size(), mac.data(), &mac_size) ||
      mac_size < 20)
    throw std::runtime_error("the one-time code could not be computed");
  const unsigned offset = mac[mac_size - 1] & 0x0Fu;
  const std::uint32_t binary = ((mac[offset] & 0x7Fu) << 24) | (mac[offset + 1] << 16) |
                               (mac[offset + 2] << 8) | mac[offset + 3];
  std::string code = std::to_string(binary % 1000000u);
  return std::string(DIGITS - code.size(), '0') + code;
}

std::string totp_code(std::string_view secret, std::int64_t unix_seconds) {
  return totp_code_at_step(secret, unix_seconds / TOTP_STEP_SECONDS);
}

std::optional<std::int64_t> accepted_totp_step(std::string_view secret, std::string_view code,
                                               std::int64_t unix_seconds,
                                               std::optional<std::int64_t> last_used_step) {
  if (code.size() != DIGITS) return std::nullopt;
  const std::int64_t now = unix_seconds / TOTP_STEP_SECONDS;
  for (std::int64_t step = now - 1; step <= now + 1; ++step) {
    if (last_used_step && step <= *last_used_step) continue;
    if (same_text(totp_code_at_step(secret, step), code)) return step;
  }
  return std::nullopt;
}

std::string totp_enrolment_uri(std::string_view issuer, std::string_view account,
                               std::string_view secret) {
  const std::string label = core::percent_encode(issuer) + ":" + core::percent_encode(account);
  return "otpauth://totp/" + label + "?secret=" + base32_encode(secret) +
         "&issuer=" + core::percent_encode(issuer) + "&algorithm=SHA1&digits=6&period=30";
}

}  // namespace korvel::cloud::accounts
