// The six detectors over the per-application deep-dive tables. Each has a loader that reads
// only the rows and columns it needs (printing what loading prints) and a pure detector
// over what was loaded; the engine saves what they find. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patterns/engine_context.h"
#include "patterns/finding.h"

namespace korvel::patterns {

inline constexpr int MIN_MEETINGS_PER_DAY = 5;
inline constexpr double BACK_TO_BACK_GAP_SEC = 300.0;
inline constexpr double BACK_TO_BACK_RATE = 2.0;  // per day
inline constexpr int MIN_DAYS_FOR_MEETING_PATTERN = 3;
inline constexpr int MIN_DOC_REVISITS = 5;
inline constexpr int MIN_DOC_DAYS = 3;
inline constexpr int MIN_SLIDE_REVISITS = 3;
inline constexpr int MIN_TCODE_DAILY = 5;
inline constexpr int MIN_TCODE_DAYS = 2;
inline constexpr int MIN_MODULE_SWITCHES_PER_DAY = 15;
inline constexpr int MIN_THRASH_DAYS = 2;
inline constexpr int MIN_SHEET_REVISITS = 5;

// A table's rows as a detector needs them; `available` is false when the table gave
// nothing at all (missing, empty, or its application is do-not-track).
template <typename Row>
struct TableRows {
  bool available = false;
  std::vector<Row> rows;
};

// Meeting starts in local microseconds.
struct MeetingInput {
  TableRows<std::int64_t> teams;
  TableRows<std::int64_t> zoom;
};
MeetingInput load_meeting_input(const EngineContext& ctx);
Outcome detect_meeting_overload(const MeetingInput& input);

// A row keyed by one text column (NULL kept as nullopt) on a calendar day.
struct KeyedDay {
  std::optional<std::string> key;
  std::int64_t day = 0;
};

TableRows<KeyedDay> load_doc_opens(const EngineContext& ctx);
Outcome detect_word_doc_revisits(const TableRows<KeyedDay>& opens);

struct SlideVisit {
  std::optional<std::string> presentation;
  std::int64_t slide_number = 0;
};
TableRows<SlideVisit> load_slide_visits(const EngineContext& ctx);
Outcome detect_slide_rework(const TableRows<SlideVisit>& visits);

TableRows<KeyedDay> load_tcode_dwells(const EngineContext& ctx);
Outcome detect_tcode_loops(const TableRows<KeyedDay>& dwells);

TableRows<KeyedDay> load_module_switches(const EngineContext& ctx);
Outcome detect_module_thrash(const TableRows<KeyedDay>& switches);

struct SheetVisit {
  std::optional<std::string> workbook;
  std::optional<std::string> sheet;
};
TableRows<SheetVisit> load_sheet_enters(const EngineContext& ctx);
Outcome detect_sheet_rework(const TableRows<SheetVisit>& visits);

}  // namespace korvel::patterns
