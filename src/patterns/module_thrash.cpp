#include "core/utf8.h"
#include "patterns/daily_counts.h"
#include "patterns/deep_dive_detectors.h"

namespace korvel::patterns {

Outcome detect_module_thrash(const TableRows<KeyedDay>& switches) {
  if (!switches.available) return Outcome::skip("  No QuickBooks/Xero data — skipping.");
  if (switches.rows.empty()) return Outcome::skip("  No module_switch events recorded.");

  const auto thrash = busy_days(switches.rows, MIN_MODULE_SWITCHES_PER_DAY);
  if (thrash.empty()) {
    return Outcome::skip("  No days with " + count_text(MIN_MODULE_SWITCHES_PER_DAY) +
                         "+ module switches.");
  }
  Outcome out;
  for (const auto& [app, busy] : thrash) {
    if (busy.days < MIN_THRASH_DAYS) continue;
    const std::string name = core::title_case(app);
    const double average = round1(busy.mean());
    const double confidence = capped_confidence(0.55 + static_cast<double>(busy.days) * 0.05, 0.9);
    std::string description =
        "In " + name + ", you switch between modules (Sales / Purchases / Banking / Reports) " +
        real_text(average) + " times/day on average across " + count_text(busy.days) +
        " working days (peak: " + count_text(busy.peak) +
        " in one day) — fragmented bookkeeping flow. Candidate for a consolidated reporting "
        "dashboard (Fathom, Spotlight, or Power BI via the " +
        name + " API).";
    vocabulary::AccountingModuleThrash detail;
    detail.app = name;
    detail.avg_switches_per_day = average;
    detail.peak_switches_in_a_day = busy.peak;
    detail.days_observed = busy.days;
    out.findings.push_back(finding_of(std::move(description), confidence, detail));
  }
  if (out.findings.empty()) {
    return Outcome::skip("  Module thrashing seen but only on 1 day — needs " +
                         count_text(MIN_THRASH_DAYS) + "+.");
  }
  return out;
}

}  // namespace korvel::patterns
