// MD5 and SHA-256 through the system's BCrypt provider.
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <string>

#include "platform/md5.h"
#include "platform/platform_error.h"
#include "platform/sha256.h"

namespace korvel::platform {
namespace {

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

// The digest of `bytes` in lower-case hex; `name` ("MD5") words the failures.
std::string digest_hex(LPCWSTR algorithm, ULONG digest_size, const std::string& name,
                       std::string_view bytes) {
  Algorithm alg;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.handle, algorithm, nullptr, 0))) {
    throw PlatformError(name + " provider unavailable");
  }
  Hash hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) {
    throw PlatformError(name + " hash could not be created");
  }
  if (!BCRYPT_SUCCESS(BCryptHashData(hash.handle,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), 0))) {
    throw PlatformError(name + " hashing failed");
  }
  UCHAR digest[32];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, digest, digest_size, 0))) {
    throw PlatformError(name + " digest failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (ULONG i = 0; i < digest_size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string md5_hex(std::string_view bytes) {
  return digest_hex(BCRYPT_MD5_ALGORITHM, 16, "MD5", bytes);
}

std::string sha256_hex(std::string_view bytes) {
  return digest_hex(BCRYPT_SHA256_ALGORITHM, 32, "SHA-256", bytes);
}

}  // namespace korvel::platform
