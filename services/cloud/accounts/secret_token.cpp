#include "services/cloud/accounts/secret_token.h"

#include <sodium.h>

#include <stdexcept>

namespace korvel::cloud::accounts {

namespace {

void ensure_library() {
  if (sodium_init() < 0) throw std::runtime_error("the secrets library could not start");
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string random_bytes(std::size_t bytes) {
  ensure_library();
  std::string out(bytes, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

std::string new_secret_token() {
  const std::string bytes = random_bytes(32);
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string secret_digest(std::string_view token) {
  ensure_library();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return hex(digest, sizeof digest);
}

std::string derived_secret(std::string_view purpose, std::string_view token) {
  ensure_library();
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(token.data()),
                              token.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(purpose.data()),
                                purpose.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return hex(mac, sizeof mac);
}

bool same_secret(std::string_view a, std::string_view b) {
  ensure_library();
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvel::cloud::accounts
