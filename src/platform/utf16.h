// UTF-16 <-> UTF-8 at the Windows boundary. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::platform {

// Unpaired surrogates are dropped (they have no UTF-8 form).
std::string utf16_to_utf8(std::u16string_view text);
// Invalid UTF-8 bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace korvel::platform
