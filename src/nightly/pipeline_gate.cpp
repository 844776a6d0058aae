#include "nightly/pipeline_gate.h"

#include "core/json_text.h"
#include "core/text_file.h"
#include "core/timestamp.h"

namespace korvel::nightly {

GateDecision run_gate(bool pipeline_enabled, const std::filesystem::path& home, core::Clock& clock,
                      std::ostream& out) {
  if (pipeline_enabled) {
    out << "Pipeline gate: enabled \u2014 continuing." << std::endl;
    return GateDecision::kContinue;
  }
  out << "Sync gate: PAUSED by consultant portal at " << core::format_date_time(clock.local_now())
      << "\n  Local processing ran normally \u2014 data is safe in local db."
      << "\n  Upload to Supabase skipped until sync is resumed."
      << "\n  To resume: consultant portal \u2192 client Overview \u2192 'Resume sync'."
      << std::endl;
  core::Json record;
  record["ran_at"] = core::utc_timestamp(clock);
  record["exit_code"] = 0;  // what the pipeline reports for a paused night
  record["status"] = "sync_paused";
  record["events_captured"] = nullptr;
  record["patterns_found"] = nullptr;
  record["reason"] = "Sync paused by consultant portal \u2014 local processing ran normally.";
  try {
    core::write_file_atomic(home / "last_run.json", core::dumps_indented(record));
  } catch (const std::exception&) {
    // The record is for outside tools; the pause itself must not fail over it.
  }
  return GateDecision::kPaused;
}

}  // namespace korvel::nightly
