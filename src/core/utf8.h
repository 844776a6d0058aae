// UTF-8 text helpers. Lengths the product counts "in characters" are code points; case
// rules follow Unicode simple case mapping for the scripts office work meets (Latin, Greek,
// Cyrillic, Armenian, full-width). Invalid bytes decode as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace korvel::core {

std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

size_t code_point_length(std::string_view text);
// The first `count` code points.
std::string take_code_points(std::string_view text, size_t count);

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Each run of cased letters starts upper-case and continues lower-case: "quickbooks" ->
// "Quickbooks", "sap_tcode_loop" -> "Sap_Tcode_Loop", "they're" -> "They'Re".
std::string title_case(std::string_view text);

bool is_space(char32_t cp);
// A Unicode decimal digit (general category Nd), as a regular expression's \d takes it: so
// full-width and other scripts' numbers count too.
bool is_digit(char32_t cp);
// Surrounding white space removed (Unicode white space, as str.strip()).
std::string trim(std::string_view text);

}  // namespace korvel::core
