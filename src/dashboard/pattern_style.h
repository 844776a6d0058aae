// How each pattern type is badged in the report page: the card's style class, the badge's
// class and its label. Immutable data; safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace korvel::dashboard {

struct PatternStyle {
  std::string cls;
  std::string bc;
  std::string badge;

  friend bool operator==(const PatternStyle&, const PatternStyle&) = default;
};

// PATTERN_STYLE: the pattern types with a style of their own.
const std::map<std::string, PatternStyle, std::less<>>& pattern_style_table();

// The type's style; unknown types get ctx / b-ctx and their type label.
PatternStyle get_pattern_style(std::string_view pattern_type);

// "sap_tcode_loop" -> "Sap Tcode Loop": underscores to spaces, then title-cased.
std::string pattern_type_label(std::string_view pattern_type);

}  // namespace korvel::dashboard
