// What the recommendation rules read: the stored pattern facts, the deep-dive day counts
// and the client's profile. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "recommend/measures.h"

namespace korvel::recommend {

struct PatternFact {
  std::string type;
  std::string description;
  double confidence = 0.0;
  core::Json detail;  // null when the row has none
};

struct ClientProfile {
  std::string industry;
  std::string staff_role;
  std::string company_size;
  std::string tools_used;
};

struct EngineInputs {
  std::vector<PatternFact> patterns;
  // Distinct dates with rows, from the deep-dive tables: per (presentation, slide) of
  // slide_dwell and per (workbook as the engine shows it, sheet) of sheet_enter.
  std::map<std::pair<std::string, std::int64_t>, int> slide_days;
  std::map<std::pair<std::string, std::string>, int> sheet_days;
  // Distinct dates in the base activity log (0 when there is none).
  int audit_days = 0;
  // Durations, hours and neighbours the database shows; empty when nothing was measured.
  Measures measures;
  ClientProfile profile;
};

}  // namespace korvel::recommend
