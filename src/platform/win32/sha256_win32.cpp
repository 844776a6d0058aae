#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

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

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Algorithm alg;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&alg.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    throw PlatformError("SHA-256 provider unavailable");
  }
  Hash hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) {
    throw PlatformError("SHA-256 hash could not be created");
  }
  if (!BCRYPT_SUCCESS(BCryptHashData(hash.handle,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), 0))) {
    throw PlatformError("SHA-256 hashing failed");
  }
  UCHAR digest[32];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, digest, sizeof digest, 0))) {
    throw PlatformError("SHA-256 digest failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (UCHAR b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace korvel::platform
