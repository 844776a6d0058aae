#include "services/cloud/runtime/random_token.h"

#include <random>

namespace korvel::cloud::runtime {

std::string random_token(std::size_t bytes) {
  // libstdc++ reads the OS source here (getrandom/urandom or the CPU's generator on Linux,
  // rand_s on Windows); it is not a seeded pseudo-random engine.
  static thread_local std::random_device device;
  static const char* const hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  while (out.size() < bytes * 2) {
    unsigned value = device();
    for (int i = 0; i < 4 && out.size() < bytes * 2; ++i) {
      const unsigned byte = value & 0xffu;
      value >>= 8;
      out += hex[byte >> 4];
      out += hex[byte & 0xfu];
    }
  }
  return out;
}

}  // namespace korvel::cloud::runtime
