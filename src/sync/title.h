// The stable, readable title under which the push endpoint keeps a recommendation apart.
// Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::sync {

std::string derive_title(std::string_view pattern_description, std::string_view recommendation,
                         std::int64_t local_rowid);

}  // namespace korvel::sync
