#include <map>
#include <set>

#include "patterns/deep_dive_detectors.h"

namespace korvel::patterns {

Outcome detect_word_doc_revisits(const TableRows<KeyedDay>& opens) {
  if (!opens.available) return Outcome::skip("  No Word data — skipping.");
  if (opens.rows.empty()) return Outcome::skip("  No doc_open events recorded.");

  struct Doc {
    std::int64_t opens = 0;
    std::set<std::int64_t> days;
  };
  std::map<std::string, Doc> docs;
  for (const KeyedDay& row : opens.rows) {
    if (!row.key) continue;
    Doc& doc = docs[*row.key];
    ++doc.opens;
    doc.days.insert(row.day);
  }

  Outcome out;
  for (const auto& [name, doc] : docs) {
    const auto days = static_cast<std::int64_t>(doc.days.size());
    if (doc.opens < MIN_DOC_REVISITS || days < MIN_DOC_DAYS) continue;
    const double per_day = round1(static_cast<double>(doc.opens) / static_cast<double>(days));
    const double confidence = capped_confidence(0.5 + static_cast<double>(doc.opens) * 0.03, 0.92);
    std::string description =
        "Word document '" + name + "' opened about " + real_text(per_day) +
        " times/day on average across " + count_text(days) +
        " working days — likely a template or recurring report. Strong candidate for document "
        "generation (mail merge, python-docx, or Power Automate flows).";
    vocabulary::WordDocRevisit detail;
    detail.document_name = name;
    detail.open_count = doc.opens;
    detail.days_observed = days;
    detail.opens_per_day = per_day;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No documents revisited " + count_text(MIN_DOC_REVISITS) +
                         "+ times across " + count_text(MIN_DOC_DAYS) + "+ days.");
  }
  return out;
}

}  // namespace korvel::patterns
