#include <map>
#include <utility>

#include "patterns/deep_dive_detectors.h"

namespace korvel::patterns {

Outcome detect_sheet_rework(const TableRows<SheetVisit>& visits) {
  if (!visits.available) return Outcome::skip("  No Excel deep-dive data — skipping.");
  if (visits.rows.empty()) return Outcome::skip("  No sheet_enter events recorded.");

  std::map<std::pair<std::string, std::string>, std::int64_t> counts;
  for (const SheetVisit& v : visits.rows) {
    if (v.workbook && v.sheet) ++counts[{*v.workbook, *v.sheet}];
  }

  Outcome out;
  for (const auto& [key, n] : counts) {
    if (n < MIN_SHEET_REVISITS) continue;
    const std::string workbook = key.first.empty() ? "(unsaved workbook)" : key.first;
    const double confidence = capped_confidence(0.5 + static_cast<double>(n) * 0.04, 0.9);
    std::string description =
        "In " + workbook + ", sheet '" + key.second + "' was revisited " + count_text(n) +
        " times total over the observation window — manual data shaping pattern. Candidate for "
        "Power Query, a pandas/openpyxl pipeline, or an Excel macro that builds the sheet "
        "automatically.";
    vocabulary::ExcelSheetRework detail;
    detail.workbook_name = workbook;
    detail.sheet_name = key.second;
    detail.visit_count = n;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No sheets revisited " + count_text(MIN_SHEET_REVISITS) + "+ times.");
  }
  return out;
}

}  // namespace korvel::patterns
