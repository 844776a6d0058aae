// Parsing of request bodies: JSON only, nesting bounded so that neither parsing nor later
// formatting of a stored value can exhaust the stack. Pure functions; any thread.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace korvel::cloud::api {

inline constexpr int kMaxJsonDepth = 64;
// Values (objects, arrays, strings, numbers, ...) one body may hold: each costs far more in
// memory parsed than as text, so a body of empty objects is refused before it is built.
inline constexpr std::size_t kMaxJsonValues = 200'000;

// The deepest nesting of arrays and objects in the text (strings skipped).
int json_nesting_depth(std::string_view text);
// The string members `names` of a body that is one JSON object, read without building the
// document, so a handler can check the caller before it pays for parsing. nullopt when the
// body is not valid JSON, not an object or too deep; members that are
// missing or not strings are left out. Its memory does not grow with the body.
std::optional<std::map<std::string, std::string>> peek_top_level_strings(
    std::string_view text, std::initializer_list<std::string_view> names);
// nullopt when the text is not JSON, nests deeper than kMaxJsonDepth or holds more than
// kMaxJsonValues values.
std::optional<core::Json> parse_body(std::string_view text);
// The object's member as text; empty when it is missing or not a string.
std::string text_field(const core::Json& object, const char* name);

}  // namespace korvel::cloud::api
