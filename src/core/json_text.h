// JSON text in the product's one style: ", " and ": " separators, keys in insertion order,
// non-ASCII escaped as \uXXXX (lower-case hex, surrogate pairs above U+FFFF), integers and
// reals kept apart, reals in shortest round-trip form with at least one decimal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvel::core {

using Json = nlohmann::ordered_json;

// Compact form: {"a": 1, "b": [1.0, "x"]}
std::string dumps(const Json& value);
// Indented form for run-record files: one item per line, `indent` spaces per level, "," at
// line ends and ": " after keys.
std::string dumps_indented(const Json& value, int indent = 2);
// A JSON string literal with its quotes, escaped as above.
std::string quote(std::string_view utf8);
// Shortest round-trip text of a real with at least one decimal: 3.0, 12.5, 1e-05, 1e+16,
// NaN, Infinity, -Infinity.
std::string format_real(double value);

// Parses JSON text; nullopt when it is not valid JSON.
std::optional<Json> parse_json(std::string_view text);

}  // namespace korvel::core
