#include "patterns/daily_counts.h"
#include "patterns/deep_dive_detectors.h"

namespace korvel::patterns {

Outcome detect_tcode_loops(const TableRows<KeyedDay>& dwells) {
  if (!dwells.available) return Outcome::skip("  No SAP data — skipping.");
  if (dwells.rows.empty()) return Outcome::skip("  No tcode_dwell events recorded.");

  const auto loops = busy_days(dwells.rows, MIN_TCODE_DAILY);
  if (loops.empty()) {
    return Outcome::skip("  No T-codes hit " + count_text(MIN_TCODE_DAILY) +
                         "+ times in a single day.");
  }
  Outcome out;
  for (const auto& [tcode, busy] : loops) {
    if (busy.days < MIN_TCODE_DAYS) continue;
    const double average = round1(busy.mean());
    const double confidence = capped_confidence(0.6 + static_cast<double>(busy.days) * 0.05, 0.95);
    std::string description =
        "SAP transaction " + tcode + " run " + real_text(average) +
        " times/day on average across " + count_text(busy.days) +
        " working days (peak: " + count_text(busy.peak) +
        " in one day) — heavy data-entry loop. Candidate for SHDB transaction recording, LSMW "
        "batch input, or a Python script driving SAP GUI Scripting.";
    vocabulary::SapTcodeLoop detail;
    detail.tcode = tcode;
    detail.avg_runs_per_day = average;
    detail.peak_runs_in_a_day = busy.peak;
    detail.days_observed = busy.days;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  No T-codes loop ≥" + count_text(MIN_TCODE_DAILY) + "/day on " +
                         count_text(MIN_TCODE_DAYS) + "+ days.");
  }
  return out;
}

}  // namespace korvel::patterns
