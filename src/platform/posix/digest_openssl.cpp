// MD5 and SHA-256 through OpenSSL's one-shot digest.
#include <openssl/evp.h>

#include <string>

#include "platform/md5.h"
#include "platform/platform_error.h"
#include "platform/sha256.h"

namespace korvel::platform {
namespace {

// The digest of `bytes` in lower-case hex; `name` ("MD5") words the failure.
std::string digest_hex(const EVP_MD* type, const std::string& name, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr) != 1) {
    throw PlatformError(name + " digest failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string md5_hex(std::string_view bytes) { return digest_hex(EVP_md5(), "MD5", bytes); }

std::string sha256_hex(std::string_view bytes) {
  return digest_hex(EVP_sha256(), "SHA-256", bytes);
}

}  // namespace korvel::platform
