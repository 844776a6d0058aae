// Line output on standard output, whole lines at a time from any thread. Where the process
// has no console (the windowed logger) the lines are dropped.
#pragma once

#include <string_view>

namespace korvel::platform {

void console_line(std::string_view line);
}  // namespace korvel::platform
