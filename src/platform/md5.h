// MD5 digest through the platform's crypto library (libcrypto, or BCrypt on Windows). Used
// for short change signatures only, never for security. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::platform {

// 32 lower-case hexadecimal digits. Throws PlatformError when the library fails.
std::string md5_hex(std::string_view bytes);

}  // namespace korvel::platform
