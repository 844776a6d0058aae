// Environment variables as UTF-8, for settings and the KORVEL_ switches. Thread-safe reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::core {

// The variable's value, or nullopt when it is unset or empty.
std::optional<std::string> get_env(std::string_view name);
// Sets (or, with nullopt, removes) a variable of this process; for tests and launchers.
void set_env(std::string_view name, const std::optional<std::string>& value);

}  // namespace korvel::core
