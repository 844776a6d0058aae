// Unguessable tokens for refresh links and claim checks. Any thread may call.
#pragma once

#include <cstddef>
#include <string>

namespace korvel::cloud::runtime {

// `bytes` random bytes from the system's secure source, as lower-case hex.
std::string random_token(std::size_t bytes = 32);

}  // namespace korvel::cloud::runtime
