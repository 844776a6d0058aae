#include <windows.h>

#include <bcrypt.h>

#include <vector>

#include "platform/md5.h"
#include "platform/platform_error.h"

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

std::string md5_hex(std::string_view bytes) {
  Algorithm alg;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
    throw PlatformError("MD5 provider unavailable");
  }
  Hash hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) {
    throw PlatformError("MD5 hash could not be created");
  }
  if (!BCRYPT_SUCCESS(BCryptHashData(hash.handle,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), 0))) {
    throw PlatformError("MD5 hashing failed");
  }
  UCHAR digest[16];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, digest, sizeof digest, 0))) {
    throw PlatformError("MD5 digest failed");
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
