#include "dashboard/pattern_style.h"

#include <algorithm>

#include "core/utf8.h"
#include "patterns/pattern_types.h"

namespace korvel::dashboard {

const std::map<std::string, PatternStyle, std::less<>>& pattern_style_table() {
  static const std::map<std::string, PatternStyle, std::less<>> table{
      {std::string(patterns::COPY_PASTE_FLOW), {"ctx", "b-ctx", "Copy-Paste Flow"}},
      {std::string(patterns::CONTEXT_SWITCHING), {"ctx", "b-ctx", "Context Switching"}},
      {std::string(patterns::DAILY_SEQUENCE), {"seq", "b-seq", "Daily Sequence"}},
      {std::string(patterns::TIME_OF_DAY_HABIT), {"hab", "b-hab", "Time Habit"}},
      {std::string(patterns::SHORT_FREQUENT_TASK), {"sft", "b-sft", "High-Frequency Short Task"}},
      {std::string(patterns::EXCEL_SHEET_SWITCHING), {"ctx", "b-ctx", "Excel: Sheet Switching"}},
      {std::string(patterns::EXCEL_CLIPBOARD_ACTIVITY), {"seq", "b-seq", "Excel: Clipboard"}},
      {std::string(patterns::EXCEL_LARGE_RANGE_COPIES), {"sft", "b-sft", "Excel: Large Copies"}},
      {std::string(patterns::EXCEL_RAPID_CLICKS), {"hab", "b-hab", "Excel: Rapid Clicks"}},
      {std::string(patterns::EXCEL_HIGH_DWELL_SHEETS), {"ctx", "b-ctx", "Excel: High Dwell"}},
      {std::string(patterns::EXCEL_TIME_LOCKED), {"hab", "b-hab", "Excel: Time Habit"}},
  };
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
