// The process exit statuses of every command, in one table (the README lists the same).
// Only the mains in this folder turn results into these numbers.
#pragma once

#include "nightly/pipeline.h"
#include "nightly/pipeline_gate.h"

namespace korvel::apps {

inline constexpr int EXIT_OK = 0;           // the work is done; korvel-gate: uploads enabled
inline constexpr int EXIT_FAILED = 1;       // the work failed or was interrupted
inline constexpr int EXIT_GATE_PAUSED = 1;  // korvel-gate: the consultant paused uploads
// The command was called wrongly: bad arguments (argparse's status), or a desktop that cannot
// be set up from the replay switches (KORVEL_PLATFORM, KORVEL_REPLAY and its script).
inline constexpr int EXIT_USAGE = 2;
// korvel-gate could not read its switch; 1 would read as "paused".
inline constexpr int EXIT_GATE_UNDECIDED = 3;
// korvel-logger: this user's logger already runs (autostart plus a manual start); the second
// one ends at once instead of doubling every row.
inline constexpr int EXIT_ALREADY_RUNNING = 4;

// A paused night is a successful night: local work ran, the upload waits.
inline int exit_status(nightly::PipelineOutcome outcome) {
  return outcome == nightly::PipelineOutcome::kFailed ? EXIT_FAILED : EXIT_OK;
}

inline int exit_status(nightly::GateDecision decision) {
  return decision == nightly::GateDecision::kPaused ? EXIT_GATE_PAUSED : EXIT_OK;
}

}  // namespace korvel::apps
