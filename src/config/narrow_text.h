// config.ini is read and written in the system's default narrow encoding (the ANSI code
// page on Windows, UTF-8 elsewhere); the program works in UTF-8 inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::config {

// nullopt when the bytes are not valid in that encoding.
std::optional<std::string> narrow_to_utf8(std::string_view bytes);
// Characters the encoding lacks become "?".
std::string utf8_to_narrow(std::string_view utf8);

}  // namespace korvel::config
