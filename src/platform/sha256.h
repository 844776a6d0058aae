// SHA-256 digest through the platform's crypto library (libcrypto, or BCrypt on Windows). Used
// for short content signatures that must not reveal the content. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::platform {

// 64 lower-case hexadecimal digits. Throws PlatformError when the library fails.
std::string sha256_hex(std::string_view bytes);

}  // namespace korvel::platform
