// The sync gate: lets the consultant pause nightly uploads while capture and pattern
// detection go on. Used by the pipeline's step 4 and by the korvel-gate command.
#pragma once

#include <filesystem>
#include <ostream>

#include "core/clock.h"

namespace korvel::nightly {

enum class GateDecision { kContinue, kPaused };

// Paused: the paused lines printed and the paused record written to last_run.json in `home`
// (a failure to write it is silent).
GateDecision run_gate(bool pipeline_enabled, const std::filesystem::path& home, core::Clock& clock,
                      std::ostream& out);

}  // namespace korvel::nightly
