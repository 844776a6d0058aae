#include "dashboard/pattern_style.h"

#include <algorithm>

#include "core/utf8.h"
#include "vocabulary/pattern_types.h"

namespace korvel::dashboard {

const std::map<std::string, PatternStyle, std::less<>>& pattern_style_table() {
  static const auto table = [] {
    std::map<std::string, PatternStyle, std::less<>> styles;
    auto add = [&](std::string_view name, const vocabulary::Badge& b) {
      if (!b.cls.empty())
        styles.emplace(std::string(name),
                       PatternStyle{std::string(b.cls), std::string(b.bc), std::string(b.label)});
    };
    for (const auto& t : vocabulary::PATTERN_TYPE_RECORDS) add(t.name, t.badge);
    for (const auto& t : vocabulary::RETIRED_PATTERN_TYPES) add(t.name, t.badge);
    return styles;
  }();
  return table;
}

std::string pattern_type_label(std::string_view pattern_type) {
  std::string spaced(pattern_type);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return core::title_case(spaced);
}

PatternStyle get_pattern_style(std::string_view pattern_type) {
  const auto& table = pattern_style_table();
  if (auto it = table.find(pattern_type); it != table.end()) return it->second;
  return {"ctx", "b-ctx", pattern_type_label(pattern_type)};
}

}  // namespace korvel::dashboard
