// The program's version string, taken from the build's project() version. Any thread.
#pragma once

#include <string_view>

namespace korvel::core {

std::string_view version();

}  // namespace korvel::core
