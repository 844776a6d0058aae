// The pattern types, one record each: the name stored in `patterns.pattern_type`, its role
// when korvel-recommend joins findings into routines, and its badge in the report. What each
// type stores as its detail is in pattern_details.h. Compile-time constants; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace korvel::vocabulary {

inline constexpr std::string_view COPY_PASTE_FLOW = "copy_paste_flow";
inline constexpr std::string_view CONTEXT_SWITCHING = "context_switching";
inline constexpr std::string_view DAILY_SEQUENCE = "daily_sequence";
inline constexpr std::string_view TIME_OF_DAY_HABIT = "time_of_day_habit";
inline constexpr std::string_view SHORT_FREQUENT_TASK = "short_frequent_task";
inline constexpr std::string_view MEETING_OVERLOAD = "meeting_overload";
inline constexpr std::string_view WORD_DOC_REVISIT = "word_doc_revisit";
inline constexpr std::string_view POWERPOINT_SLIDE_REWORK = "powerpoint_slide_rework";
inline constexpr std::string_view SAP_TCODE_LOOP = "sap_tcode_loop";
inline constexpr std::string_view ACCOUNTING_MODULE_THRASH = "accounting_module_thrash";
inline constexpr std::string_view EXCEL_SHEET_REWORK = "excel_sheet_rework";

// What a finding is when findings are joined into routines.
enum class Role {
  kCopies,         // copies from one application to another, one direction
  kSwitching,      // switching between two applications
  kSequence,       // three applications in a row, with the hour it runs at
  kHabit,          // an application's minutes in one hour of the day
  kShortVisits,    // short visits to an application
  kMeetings,       // the day's meetings
  kObject,         // one document, deck, workbook or transaction worked again and again
  kModuleHopping,  // hopping between the modules of one application
};

// The report's card class, badge class and badge label. A type without a style of its own
// has an empty `cls` and is shown as ctx / b-ctx with its type label.
struct Badge {
  std::string_view cls;
  std::string_view bc;
  std::string_view label;
};

struct PatternType {
  std::string_view name;
  Role role;
  Badge badge;
  std::string_view title;  // the plain name a reader sees ("Meeting overload")
};

// The eleven types the detectors write, in detector order.
inline constexpr std::array<PatternType, 11> PATTERN_TYPE_RECORDS = {{
    {COPY_PASTE_FLOW, Role::kCopies, {"ctx", "b-ctx", "Copy-Paste Flow"}, "Copy-paste flow"},
    {CONTEXT_SWITCHING,
     Role::kSwitching,
     {"ctx", "b-ctx", "Context Switching"},
     "Context switching"},
    {DAILY_SEQUENCE, Role::kSequence, {"seq", "b-seq", "Daily Sequence"}, "Daily sequence"},
    {TIME_OF_DAY_HABIT, Role::kHabit, {"hab", "b-hab", "Time Habit"}, "Time-of-day habit"},
    {SHORT_FREQUENT_TASK,
     Role::kShortVisits,
     {"sft", "b-sft", "High-Frequency Short Task"},
     "Short, frequent task"},
    {MEETING_OVERLOAD, Role::kMeetings, {}, "Meeting overload"},
    {WORD_DOC_REVISIT, Role::kObject, {}, "Word document revisits"},
    {POWERPOINT_SLIDE_REWORK, Role::kObject, {}, "PowerPoint slide rework"},
    {SAP_TCODE_LOOP, Role::kObject, {}, "SAP transaction loop"},
    {ACCOUNTING_MODULE_THRASH, Role::kModuleHopping, {}, "Accounting module hopping"},
    {EXCEL_SHEET_REWORK, Role::kObject, {}, "Excel sheet rework"},
}};

// Types that earlier Excel-only versions wrote; databases carried over may still hold them,
// and the report still badges them. Nothing writes them any more.
struct RetiredType {
  std::string_view name;
  Badge badge;
};
inline constexpr std::array<RetiredType, 6> RETIRED_PATTERN_TYPES = {{
    {"excel_sheet_switching", {"ctx", "b-ctx", "Excel: Sheet Switching"}},
    {"excel_clipboard_activity", {"seq", "b-seq", "Excel: Clipboard"}},
    {"excel_large_range_copies", {"sft", "b-sft", "Excel: Large Copies"}},
    {"excel_rapid_clicks", {"hab", "b-hab", "Excel: Rapid Clicks"}},
    {"excel_high_dwell_sheets", {"ctx", "b-ctx", "Excel: High Dwell"}},
    {"excel_time_locked", {"hab", "b-hab", "Excel: Time Habit"}},
}};

inline constexpr std::array<std::string_view, PATTERN_TYPE_RECORDS.size()> PATTERN_TYPES = [] {
  std::array<std::string_view, PATTERN_TYPE_RECORDS.size()> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = PATTERN_TYPE_RECORDS[i].name;
  return names;
}();

constexpr bool is_pattern_type(std::string_view type) {
  return std::find(PATTERN_TYPES.begin(), PATTERN_TYPES.end(), type) != PATTERN_TYPES.end();
}

// Position in detector order; PATTERN_TYPES.size() for a type that is not one of them.
constexpr size_t pattern_type_rank(std::string_view type) {
  return static_cast<size_t>(std::find(PATTERN_TYPES.begin(), PATTERN_TYPES.end(), type) -
                             PATTERN_TYPES.begin());
}

// The plain name of a type; empty for a type that is not one of them.
constexpr std::string_view title_of(std::string_view type) {
  for (const PatternType& t : PATTERN_TYPE_RECORDS)
    if (t.name == type) return t.title;
  return {};
}

constexpr std::optional<Role> role_of(std::string_view type) {
  for (const PatternType& t : PATTERN_TYPE_RECORDS)
    if (t.name == type) return t.role;
  return std::nullopt;
}

}  // namespace korvel::vocabulary
