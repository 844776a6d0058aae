// Percent-encoding for a value placed in a URL's query: everything but the unreserved
// characters (letters, digits, "-", ".", "_", "~") becomes %XX, so a value can never add or
// change a query parameter.
#pragma once

#include <string>
#include <string_view>

namespace korvel::core {

std::string percent_encode(std::string_view text);

}  // namespace korvel::core
