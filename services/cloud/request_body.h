// Parsing of request bodies: JSON only, nesting bounded so that neither parsing nor later
// formatting of a stored value can exhaust the stack. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace korvel::cloud {

inline constexpr int kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in the text (strings skipped).
int json_nesting_depth(std::string_view text);
// nullopt when the text is not JSON or nests deeper than kMaxJsonDepth.
std::optional<core::Json> parse_body(std::string_view text);
// The object's member as text; empty when it is missing or not a string.
std::string text_field(const core::Json& object, const char* name);

}  // namespace korvel::cloud
