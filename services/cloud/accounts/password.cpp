#include "services/cloud/accounts/password.h"

#include <sodium.h>

#include <stdexcept>

#include "src/core/utf8.h"

namespace korvel::cloud::accounts {
namespace {

// The memory and passes recommended for Argon2id where a sign-in must stay quick.
constexpr unsigned long long OPS_LIMIT = 2;
constexpr std::size_t MEM_LIMIT = 19u * 1024u * 1024u;

void ensure_library() {
  if (sodium_init() < 0) throw std::runtime_error("the password library could not start");
}

}  // namespace

std::optional<std::string> password_problem(std::string_view password) {
  if (core::code_point_length(password) < MIN_PASSWORD_CHARACTERS)
    return "The password must have at least " + std::to_string(MIN_PASSWORD_CHARACTERS) +
           " characters.";
  return std::nullopt;
}

std::string hash_password(std::string_view password) {
  ensure_library();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), OPS_LIMIT, MEM_LIMIT,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("the password could not be hashed (out of memory)");
  return out;
}

bool password_matches(const std::string& stored_hash, std::string_view password) {
  ensure_library();
  if (stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace korvel::cloud::accounts
