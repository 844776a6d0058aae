#include "dashboard/pattern_style.h"

#include <algorithm>

#include "core/utf8.h"

namespace korvel::dashboard {

const std::map<std::string, PatternStyle, std::less<>>& pattern_style_table() {
  static const std::map<std::string, PatternStyle, std::less<>> table{
      {"copy_paste_flow", {"ctx", "b-ctx", "Copy-Paste Flow"}},
      {"context_switching", {"ctx", "b-ctx", "Context Switching"}},
      {"daily_sequence", {"seq", "b-seq", "Daily Sequence"}},
      {"time_of_day_habit", {"hab", "b-hab", "Time Habit"}},
      {"short_frequent_task", {"sft", "b-sft", "High-Frequency Short Task"}},
      {"excel_sheet_switching", {"ctx", "b-ctx", "Excel: Sheet Switching"}},
      {"excel_clipboard_activity", {"seq", "b-seq", "Excel: Clipboard"}},
      {"excel_large_range_copies", {"sft", "b-sft", "Excel: Large Copies"}},
      {"excel_rapid_clicks", {"hab", "b-hab", "Excel: Rapid Clicks"}},
      {"excel_high_dwell_sheets", {"ctx", "b-ctx", "Excel: High Dwell"}},
      {"excel_time_locked", {"hab", "b-hab", "Excel: Time Habit"}},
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
