#include <map>
#include <utility>

#include "patterns/deep_dive_detectors.h"

namespace korvel::patterns {

Outcome detect_slide_rework(const TableRows<SlideVisit>& visits) {
  if (!visits.available) return Outcome::skip("  No PowerPoint data — skipping.");
  if (visits.rows.empty()) return Outcome::skip("  No slide_dwell events recorded.");

  std::map<std::pair<std::string, std::int64_t>, std::int64_t> counts;
  for (const SlideVisit& v : visits.rows) {
    if (v.presentation) ++counts[{*v.presentation, v.slide_number}];
  }

  Outcome out;
  for (const auto& [key, n] : counts) {
    if (n < MIN_SLIDE_REVISITS) continue;
    const auto& [presentation, slide] = key;
    const double confidence = capped_confidence(0.5 + static_cast<double>(n) * 0.05, 0.9);
    std::string description =
        "In '" + presentation + "', slide " + count_text(slide) + " was revisited " +
        count_text(n) +
        " times total over the observation window — likely repeated rework on the same content. "
        "Candidate for a data-bound slide template (Think-cell, python-pptx, or linked Excel "
        "ranges) so updates flow through automatically.";
    vocabulary::PowerpointSlideRework detail;
    detail.presentation = presentation;
    detail.slide_number = slide;
    detail.visit_count = n;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No slides revisited " + count_text(MIN_SLIDE_REVISITS) + "+ times.");
  }
  return out;
}

}  // namespace korvel::patterns
