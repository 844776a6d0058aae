#include "services/cloud/accounts/sealed_secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/env.h"
#include "core/text_file.h"

namespace korvel::cloud::accounts {

namespace {

constexpr std::string_view kPrefix = "sealed-v1:";

std::string to_hex(std::string_view bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

std::optional<std::string> from_hex(std::string_view text) {
  std::string out(text.size() / 2, '\0');
  std::size_t length = 0;
  if (text.size() % 2 != 0 ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                     text.size(), nullptr, &length, nullptr) != 0 ||
      length != out.size()) {
    return std::nullopt;
  }
  return out;
}

void ensure_library() {
  if (sodium_init() < 0) throw std::runtime_error("the secrets library could not start");
}

// A new key file, created for its owner alone; false when another process made it first.
bool create_key_file(const std::filesystem::path& file) {
  const std::string name = core::path_to_utf8(file);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error("cannot create the secrets key " + name + ": " + std::strerror(errno));
  }
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  const std::string text = to_hex(key) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(file.c_str());
    throw std::runtime_error("cannot write the secrets key " + name);
  }
  return true;
}

}  // namespace

std::filesystem::path secrets_key_path(std::string_view database_file) {
  if (auto set = core::get_env(SECRETS_KEY_VARIABLE); set && !set->empty()) {
    return core::path_from_utf8(*set);
  }
  if (database_file.empty()) return "secrets.key";
  return core::path_from_utf8(database_file).parent_path() / "secrets.key";
}

std::string load_secrets_key(const std::filesystem::path& file, bool create) {
  ensure_library();
  std::error_code ec;
  if (create && !std::filesystem::exists(file, ec)) create_key_file(file);
  const std::string name = core::path_to_utf8(file);
  const auto text = core::read_file(file);
  if (!text) throw std::runtime_error("the secrets key " + name + " is missing or unreadable");
  std::string_view digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) {
    digits.remove_suffix(1);
  }
  auto key = from_hex(digits);
  if (!key || key->size() != crypto_secretbox_KEYBYTES) {
    throw std::runtime_error("the secrets key " + name + " is not 64 hex digits");
  }
  return *key;
}

std::string seal(std::string_view plain, const std::string& key) {
  ensure_library();
  if (key.size() != crypto_secretbox_KEYBYTES) throw std::invalid_argument("bad secrets key");
  std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
  randombytes_buf(nonce.data(), nonce.size());
  std::string boxed(plain.size() + crypto_secretbox_MACBYTES, '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(boxed.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        reinterpret_cast<const unsigned char*>(nonce.data()),
                        reinterpret_cast<const unsigned char*>(key.data()));
  return std::string(kPrefix) + to_hex(nonce + boxed);
}

bool is_sealed(std::string_view stored) { return stored.starts_with(kPrefix); }

std::optional<std::string> unseal(std::string_view stored, const std::string& key) {
  ensure_library();
  if (!is_sealed(stored) || key.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
  const auto bytes = from_hex(stored.substr(kPrefix.size()));
  if (!bytes || bytes->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const std::string_view nonce(bytes->data(), crypto_secretbox_NONCEBYTES);
  const std::string_view boxed(bytes->data() + nonce.size(), bytes->size() - nonce.size());
  std::string plain(boxed.size() - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 reinterpret_cast<const unsigned char*>(boxed.data()), boxed.size(),
                                 reinterpret_cast<const unsigned char*>(nonce.data()),
                                 reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace korvel::cloud::accounts
