// One run of the pattern engine: recomputes every finding from the whole database and
// replaces the `patterns` table, printing its progress. Called from one thread at a time.
#pragma once

#include "patterns/engine_context.h"

namespace korvel::patterns {

// How a completed run went; the deep-dive detectors run in both cases.
enum class EngineEnd {
  kComplete,  // the activity detectors ran over the events
  kNoEvents,  // no events were left to analyse, so the activity detectors were skipped
};

// Runs every detector in order. Failures (no `events` table, a failed save) are not caught:
// they end the run and reach the caller.
EngineEnd run_pattern_engine(const EngineContext& ctx);

}  // namespace korvel::patterns
