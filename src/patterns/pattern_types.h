// The pattern types: the one list of the type names stored in `patterns.pattern_type`, used
// by the detectors that write them and by everything that reads them (korvel-recommend, the
// report's badges, the upload). Compile-time constants; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace korvel::patterns {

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

// The eleven types the detectors write, in detector order.
inline constexpr std::array<std::string_view, 11> PATTERN_TYPES = {
    COPY_PASTE_FLOW,     CONTEXT_SWITCHING,        DAILY_SEQUENCE,    TIME_OF_DAY_HABIT,
    SHORT_FREQUENT_TASK, MEETING_OVERLOAD,         WORD_DOC_REVISIT,  POWERPOINT_SLIDE_REWORK,
    SAP_TCODE_LOOP,      ACCOUNTING_MODULE_THRASH, EXCEL_SHEET_REWORK};

// Types that earlier Excel-only versions wrote; databases carried over may still hold them,
// and the report still badges them. Nothing writes them any more.
inline constexpr std::string_view EXCEL_SHEET_SWITCHING = "excel_sheet_switching";
inline constexpr std::string_view EXCEL_CLIPBOARD_ACTIVITY = "excel_clipboard_activity";
inline constexpr std::string_view EXCEL_LARGE_RANGE_COPIES = "excel_large_range_copies";
inline constexpr std::string_view EXCEL_RAPID_CLICKS = "excel_rapid_clicks";
inline constexpr std::string_view EXCEL_HIGH_DWELL_SHEETS = "excel_high_dwell_sheets";
inline constexpr std::string_view EXCEL_TIME_LOCKED = "excel_time_locked";

constexpr bool is_pattern_type(std::string_view type) {
  return std::find(PATTERN_TYPES.begin(), PATTERN_TYPES.end(), type) != PATTERN_TYPES.end();
}

// Position in detector order; PATTERN_TYPES.size() for a type that is not one of them.
constexpr size_t pattern_type_rank(std::string_view type) {
  return static_cast<size_t>(std::find(PATTERN_TYPES.begin(), PATTERN_TYPES.end(), type) -
                             PATTERN_TYPES.begin());
}

}  // namespace korvel::patterns
